#include "ui/panel/scrollable_controls_left.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "ui/panel/wheel_steps.h"
#include "ui/text/app_constants.h"

namespace tessivar::ui {

ScrollableControlsLeft::ScrollableControlsLeft(QWidget* parent, int width_px, int height_px)
    : QFrame(parent), width(width_px), height(height_px) {
    canvas = new QScrollArea(this);
    canvas->setObjectName(QStringLiteral("canvas"));
    canvas->setFrameShape(QFrame::NoFrame);
    canvas->setFocusPolicy(Qt::NoFocus);
    canvas->setWidgetResizable(false);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    canvas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    v_scroll = canvas->verticalScrollBar();
    v_scroll->setObjectName(QStringLiteral("v_scroll"));

    inner_container = new QWidget();
    inner_container->setObjectName(QStringLiteral("inner_container"));
    canvas->setWidget(inner_container);

    // The viewport gets the requested size; the scroll bar stands beside it.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, v_scroll);
    canvas->setFixedWidth(width + bar);
    canvas->setMinimumHeight(0);
    setFixedWidth(width + bar);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    resize(width + bar, height);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(canvas);

    inner_container->installEventFilter(this);
    canvas->viewport()->installEventFilter(this);
}

ScrollableControlsLeft::~ScrollableControlsLeft() {
    _unbind_mousewheel();
}

int ScrollableControlsLeft::scroll_unit() const {
    return std::max(1, canvas->viewport()->height() / 10);
}

void ScrollableControlsLeft::scroll_units(int steps) {
    v_scroll->setValue(v_scroll->value() + steps * scroll_unit());
}

void ScrollableControlsLeft::_on_frame_configure() {
    fit_content();
}

void ScrollableControlsLeft::_on_canvas_configure() {
    fit_content();
}

void ScrollableControlsLeft::_on_mousewheel(int delta) {
    scroll_units(wheel_steps(delta, current_wheel_platform()));
}

// The wheel goes to the widget under the pointer (a combo box would change its choice), so while
// the pointer is over the content an application-wide filter takes every wheel event instead.
void ScrollableControlsLeft::_bind_mousewheel() {
    if (wheel_bound_) return;
    qApp->installEventFilter(this);
    wheel_bound_ = true;
}

void ScrollableControlsLeft::_unbind_mousewheel() {
    if (!wheel_bound_) return;
    qApp->removeEventFilter(this);
    wheel_bound_ = false;
}

bool ScrollableControlsLeft::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Wheel:
            if (wheel_bound_) {
                _on_mousewheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
                return true;
            }
            // The viewport's own wheel scrolling would move the panel by another measure, also
            // from the bare strip beside the content.
            if (watched == canvas->viewport()) return true;
            break;
        case QEvent::LayoutRequest:
            if (watched == inner_container) _on_frame_configure();
            break;
        case QEvent::Resize:
            if (watched == canvas->viewport()) _on_canvas_configure();
            break;
        case QEvent::Enter:
            if (watched == inner_container) _bind_mousewheel();
            break;
        case QEvent::Leave:
            if (watched == inner_container) _unbind_mousewheel();
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

// The content keeps exactly INNER_CONTENT_WIDTH whatever the viewport's width and the height its
// own layout asks for; the scroll range follows from its size.
void ScrollableControlsLeft::fit_content() {
    QLayout* content_layout = inner_container->layout();
    const int content_height =
        content_layout != nullptr ? content_layout->sizeHint().height() : inner_container->height();
    inner_container->resize(INNER_CONTENT_WIDTH, content_height);
    v_scroll->setSingleStep(scroll_unit());
    v_scroll->setPageStep(canvas->viewport()->height());
}

}  // namespace tessivar::ui
