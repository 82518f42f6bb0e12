/*
 * Decides whether the window was started from the desktop menu and, if so asked, moves the process
 * into its own settings folder. The folder comes from XDG_CONFIG_HOME, then HOME, then the root.
 */
#include "ui/menu_start.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace tessivar::ui {

namespace {

std::optional<fs::path> absolute_env_path(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, and a relative path is refused below.
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

bool started_from_menu(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], FROM_MENU_OPTION) == 0) return true;
    }
    return false;
}

fs::path menu_config_folder() {
    if (const auto config_home = absolute_env_path("XDG_CONFIG_HOME"))
        return *config_home / "tessivar";
    const auto home = absolute_env_path("HOME");
    // HOME=/home/u gives /home/u/.config/tessivar; without a usable HOME the result is
    // /.config/tessivar.
    return (home ? *home : fs::path("/")) / ".config" / "tessivar";
}

std::optional<std::string> enter_menu_config_folder() {
    const fs::path folder = menu_config_folder();
    std::error_code failed;
    fs::create_directories(folder, failed);
    // Skipped after a failed creation, so the first error is the one reported.
    if (!failed) fs::current_path(folder, failed);
    if (failed) return folder.string() + ": " + failed.message();
    return std::nullopt;
}

}  // namespace tessivar::ui
