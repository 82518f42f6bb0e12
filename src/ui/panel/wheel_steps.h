#pragma once

namespace tessivar::ui {

enum class WheelPlatform { Windows, MacOS, Other };

WheelPlatform current_wheel_platform();

// Scroll units for one wheel event's signed delta (120 per notch off macOS); positive scrolls
// down. Off macOS the division floors, so a small upward delta is ignored while any downward one
// moves at least one unit: the panel has always behaved so and users are used to it.
int wheel_steps(int delta, WheelPlatform platform);

}  // namespace tessivar::ui
