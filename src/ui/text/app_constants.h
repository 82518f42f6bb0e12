/*
 * Fixed values shared by the interface; the font family depends on the build platform, and
 * window_font() may put an installed one in its place.
 */
#pragma once

namespace tessivar::ui {

inline constexpr const char* APP_TITLE = "Tessivar - Modern (v3.4)";
#ifdef _WIN32
inline constexpr const char* FONT_FAMILY = "Segoe UI";
#else
inline constexpr const char* FONT_FAMILY = "Roboto";
#endif
inline constexpr int FONT_SIZE = 11;
inline constexpr const char* ACCENT_COLOR = "#ff8800";
inline constexpr int CONTROL_PANEL_WIDTH = 420;
inline constexpr int INNER_CONTENT_WIDTH = 400;

}  // namespace tessivar::ui
