/*
 * Checks how the left control panel keeps its width, follows the height of its content and turns
 * wheel movement into scrolling. The step arithmetic is tested alone first, then the panel with
 * synthetic events sent straight to its widgets. Enter and Leave events switch the panel's wheel
 * handling on and off, so the tests send them before the wheel events that depend on them. Layout
 * changes are processed by the event loop, so it is run before sizes are read.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ui/panel/scrollable_controls_left.h"
#include "ui/panel/wheel_steps.h"
#include "ui/text/app_constants.h"
#include "ui/window/modern_app.h"
#include "ui_test_support.h"

namespace tessivar::ui {
namespace {

TEST(WheelSteps, FloorsOffMacAndTakesTheRawDeltaOnMac) {
    struct Case {
        int delta;
        int steps;
    };
    // The delta divided by 120 is floored and then negated. So 60 gives floor(0.5) = 0 and no
    // step, while -60 gives floor(-0.5) = -1 and a full step down; -180 gives floor(-1.5) = -2 and
    // two steps.
    const Case floored[] = {{120, -1}, {-120, 1}, {240, -2}, {60, 0},
                            {-60, 1},  {180, -1}, {-180, 2}, {0, 0}};
    for (const Case& c : floored) {
        EXPECT_EQ(wheel_steps(c.delta, WheelPlatform::Windows), c.steps) << c.delta;
        EXPECT_EQ(wheel_steps(c.delta, WheelPlatform::Other), c.steps) << c.delta;
    }
    // On macOS only the sign changes: there is no division by 120, so even a delta of 1 moves the
    // panel.
    EXPECT_EQ(wheel_steps(3, WheelPlatform::MacOS), -3);
    EXPECT_EQ(wheel_steps(-1, WheelPlatform::MacOS), 1);
}

// A panel with content taller than its viewport.
struct TallPanel {
    TallPanel() : panel(nullptr, CONTROL_PANEL_WIDTH, 300) {
        auto* layout = new QVBoxLayout(panel.inner_container);
        // Forty blocks of 30 pixels make at least 1200, well above the panel's 300, so there is
        // always something to scroll.
        for (int i = 0; i < 40; ++i) {
            auto* block = new QWidget(panel.inner_container);
            block->setFixedSize(150, 30);
            layout->addWidget(block);
        }
        panel.resize(panel.sizeHint().width(), 300);
        panel.show();
        // Runs the pending layout work, so that a test finds the final sizes and scroll range as
        // soon as the struct is built.
        QCoreApplication::processEvents();
    }
    ScrollableControlsLeft panel;
};

TEST(ScrollableControls, ContentKeepsItsWidthWhateverTheViewport) {
    testing::ensure_app();
    TallPanel tall;
    ScrollableControlsLeft& panel = tall.panel;
    EXPECT_EQ(panel.canvas->viewport()->width(), CONTROL_PANEL_WIDTH);
    EXPECT_TRUE(panel.v_scroll->isVisible());
    // Goes through a larger, a smaller and a wide but low panel. Even 700 pixels of height are
    // less than the content needs, so the scroll bar has to stay in each of them.
    for (QSize size : {QSize(900, 700), QSize(200, 150), QSize(700, 300)}) {
        panel.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(panel.inner_container->width(), INNER_CONTENT_WIDTH);
        EXPECT_TRUE(panel.v_scroll->isVisible());
    }
}

TEST(ScrollableControls, ScrollRegionFollowsTheContentHeight) {
    testing::ensure_app();
    TallPanel tall;
    ScrollableControlsLeft& panel = tall.panel;
    const int first_range = panel.v_scroll->maximum();
    EXPECT_GT(first_range, 0);
    EXPECT_EQ(panel.inner_container->height(),
              panel.inner_container->layout()->sizeHint().height());

    auto* extra = new QWidget(panel.inner_container);
    extra->setFixedSize(100, 200);
    panel.inner_container->layout()->addWidget(extra);
    // Adding to a layout only posts a request to lay out again; the height and the scroll range
    // follow once events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.inner_container->height(),
              panel.inner_container->layout()->sizeHint().height());
    EXPECT_GT(panel.v_scroll->maximum(), first_range);
}

TEST(ScrollableControls, WheelScrollsByTenthsOfTheViewOnlyWhilePointerIsOverContent) {
    testing::ensure_app();
    TallPanel tall;
    ScrollableControlsLeft& panel = tall.panel;
    // The tenth is a whole number of pixels, because the division drops the remainder; the
    // expected positions are multiples of it.
    const int unit = panel.canvas->viewport()->height() / 10;
    QWidget* target = panel.inner_container->childAt(10, 10);
    ASSERT_NE(target, nullptr);
    // The event goes to the child under (10, 10), not to the panel, so it takes the way a real
    // wheel turn over a control would take.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(10, 10), panel.mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
    };

    // Start from the pointer outside the content: neither its handler nor the viewport's own
    // scrolling moves the panel.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel.inner_container, &leave);
    wheel(-120);
    EXPECT_EQ(panel.v_scroll->value(), 0);

    // No real pointer moves in the test, so the Enter event has to be sent by hand to bind the
    // wheel.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(panel.inner_container, &enter);
    // Two steps down bring the view to 2 units. After that, 60 up is floored to nothing, 60 down
    // counts as a whole step to 3 units, and 120 up goes back to 2.
    wheel(-240);
    EXPECT_EQ(panel.v_scroll->value(), 2 * unit);
    wheel(60);
    EXPECT_EQ(panel.v_scroll->value(), 2 * unit);
    wheel(-60);
    EXPECT_EQ(panel.v_scroll->value(), 3 * unit);
    wheel(120);
    EXPECT_EQ(panel.v_scroll->value(), 2 * unit);

    QCoreApplication::sendEvent(panel.inner_container, &leave);
    EXPECT_FALSE(panel.wheel_bound());
    wheel(-120);
    EXPECT_EQ(panel.v_scroll->value(), 2 * unit);
}

TEST(ScrollableControls, WheelOverAComboBoxInTheWindowScrollsThePanelInstead) {
    testing::WindowHarness harness;
    ModernApp& app = harness.app();
    app.resize(app.minimumSize());  // at the designed size the whole panel fits: nothing to scroll
    app.show();
    QCoreApplication::processEvents();
    ScrollableControlsLeft& panel = *app.left_panel;
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(panel.inner_container, &enter);
    const int before = panel.v_scroll->value();

    QWheelEvent down(QPointF(5, 5), app.combo_preview->mapToGlobal(QPointF(5, 5)), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(app.combo_preview, &down);

    // A QComboBox takes a wheel turn as a change of its entry, so the unchanged text shows that
    // the event was diverted.
    EXPECT_EQ(app.combo_preview->currentText(), "p1");
    // One unit down, or to the end where less than a unit is left (fonts differ by system).
    EXPECT_GT(panel.v_scroll->value(), before);
    EXPECT_EQ(panel.v_scroll->value(),
              std::min(before + panel.scroll_unit(), panel.v_scroll->maximum()));
}

}  // namespace
}  // namespace tessivar::ui
