#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessivar::ui {

// The option the menu entry (the Start-menu shortcut on Windows) starts the window with.
inline constexpr const char* FROM_MENU_OPTION = "--from-menu";

bool started_from_menu(int argc, char** argv);

// Where the window keeps config.json, its state file and its log when the menu starts it:
// on Windows %APPDATA%\Tessivar; elsewhere $XDG_CONFIG_HOME/tessivar, or ~/.config/tessivar when
// that is unset or not an absolute path.
std::filesystem::path menu_config_folder();

// Creates the folder when needed and makes it the working directory, so that every relative path
// in the settings lands there; the reason, in UTF-8, when that fails.
std::optional<std::string> enter_menu_config_folder();

}  // namespace tessivar::ui
