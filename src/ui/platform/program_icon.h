#pragma once

namespace tessivar::ui {

// Gives the application the program's own icon for its windows and the tray: on Windows the icon
// built into tessivar.exe; elsewhere the desktop entry names the icon, and nothing is done.
void use_program_icon();

}  // namespace tessivar::ui
