/*
 * Recognises a start from the menu and makes the settings folder the working directory.
 */
#include "ui/platform/menu_start.h"

#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace tessivar::ui {

bool started_from_menu(int argc, char** argv) {
    // argv[0] is the program's own name, so the search begins at 1.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], FROM_MENU_OPTION) == 0) return true;
    }
    return false;
}

std::optional<std::string> enter_menu_config_folder() {
    const fs::path folder = menu_config_folder();
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (!failed) fs::current_path(folder, failed);
    if (!failed) return std::nullopt;
    // u8string() gives UTF-8 on every platform, where string() would follow the native encoding.
    const std::u8string name = folder.u8string();
    return std::string(name.begin(), name.end()) + ": " + failed.message();
}

}  // namespace tessivar::ui
