#pragma once

#include <QFrame>

class QScrollArea;
class QScrollBar;

namespace tessivar::ui {

// The left-hand column: shows `inner_container`, always 400 px wide, through a viewport of the
// requested size with a vertical scroll bar that never hides. While the pointer is over the
// content the mouse wheel scrolls the panel, also over the controls inside it.
class ScrollableControlsLeft final : public QFrame {
    Q_OBJECT
public:
    explicit ScrollableControlsLeft(QWidget* parent = nullptr, int width = 420, int height = 720);
    ~ScrollableControlsLeft() override;

    const int width;
    const int height;
    QScrollArea* canvas = nullptr;
    QScrollBar* v_scroll = nullptr;
    QWidget* inner_container = nullptr;

    // One scroll unit: a tenth of the visible height.
    int scroll_unit() const;
    void scroll_units(int steps);

    void _on_frame_configure();
    void _on_canvas_configure();
    void _on_mousewheel(int delta);
    void _bind_mousewheel();
    void _unbind_mousewheel();
    bool wheel_bound() const { return wheel_bound_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit_content();

    bool wheel_bound_ = false;
};

}  // namespace tessivar::ui
