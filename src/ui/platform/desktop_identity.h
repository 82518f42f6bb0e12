#pragma once

namespace tessivar::ui {

// The name the desktop knows the program by: its desktop entry (without ".desktop") and its icon.
inline constexpr const char* DESKTOP_ID = "org.tessivar.Tessivar";

}  // namespace tessivar::ui
