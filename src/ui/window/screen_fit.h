#pragma once

#include <QSize>

class QWidget;

namespace tessivar::ui {

struct WindowSizes {
    QSize size;
    QSize minimum;
};

// The window's designed size and minimum, each shrunk to what the screen's free area holds once
// the frame is added: on a 1366 × 768 laptop with its taskbar the whole window, title bar and
// commands included, stays on the screen, and the control panel scrolls.
WindowSizes fitted_window_sizes(QSize designed, QSize minimum, QSize available, QSize frame);

// Fits a window that is not shown yet to the free area of its screen, centred there.
void fit_to_screen(QWidget& window);

}  // namespace tessivar::ui
