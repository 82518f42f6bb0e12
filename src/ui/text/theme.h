#pragma once

#include <QString>

namespace tessivar::ui {

enum class AppearanceMode { Light, Dark };

// One light/dark mode for the whole process: setting it restyles every widget at once (Fusion
// style with a light or a dark palette). Needs a QApplication.
void set_appearance_mode(AppearanceMode mode);
AppearanceMode appearance_mode();

// Style sheet of the buttons filled with the accent colour; the same in both modes.
QString accent_button_style();

}  // namespace tessivar::ui
