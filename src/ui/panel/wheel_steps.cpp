/*
 * The platform is fixed at compile time, but wheel_steps takes it as an argument and can apply
 * either rule on any system.
 */
#include "ui/panel/wheel_steps.h"

namespace tessivar::ui {

WheelPlatform current_wheel_platform() {
#if defined(_WIN32)
    return WheelPlatform::Windows;
#elif defined(__APPLE__)
    return WheelPlatform::MacOS;
#else
    return WheelPlatform::Other;
#endif
}

int wheel_steps(int delta, WheelPlatform platform) {
    if (platform == WheelPlatform::MacOS) return -delta;
    int quotient = delta / 120;
    // -30 becomes -1 and returns 1.
    if (delta % 120 != 0 && delta < 0) --quotient;  // floor, not truncation
    return -quotient;
}

}  // namespace tessivar::ui
