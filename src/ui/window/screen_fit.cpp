/*
 * Shrinks a window and its minimum to the free screen area less an estimated frame, then centres
 * the framed window there.
 */
#include "ui/window/screen_fit.h"

#include <QApplication>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace tessivar::ui {

WindowSizes fitted_window_sizes(QSize designed, QSize minimum, QSize available, QSize frame) {
    // A frame larger than the area would give a negative size, so the room stops at zero. With
    // 1366 × 728 available and a frame of 8 × 34, a 1200 × 800 design becomes 1200 × 694.
    const QSize room = (available - frame).expandedTo(QSize(0, 0));
    return {designed.boundedTo(room), minimum.boundedTo(room)};
}

void fit_to_screen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    // The frame is known only once the window is shown: take the style's title bar and borders.
    const int border =
        window.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    const QSize frame(2 * border, title + 2 * border);
    const WindowSizes fitted =
        fitted_window_sizes(window.size(), window.minimumSize(), available.size(), frame);
    // The minimum goes first: the old, larger one would hold back the resize.
    window.setMinimumSize(fitted.minimum);
    window.resize(fitted.size);
    const QSize outer = fitted.size + frame;
    // The area may start away from the origin, beside a taskbar or on a second screen.
    window.move(available.x() + (available.width() - outer.width()) / 2,
                available.y() + (available.height() - outer.height()) / 2);
}

}  // namespace tessivar::ui
