/*
 * Finds the settings folder from the environment, without creating it.
 */
#include <cstdlib>

#include "ui/platform/menu_start.h"

namespace fs = std::filesystem;

namespace tessivar::ui {

namespace {

std::optional<fs::path> absolute_env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path path(value);
    // A relative value would depend on the directory the program was started in.
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

fs::path menu_config_folder() {
    if (const auto config_home = absolute_env_path("XDG_CONFIG_HOME"))
        return *config_home / "tessivar";
    const auto home = absolute_env_path("HOME");
    // With neither variable usable the result is /.config/tessivar, still an absolute path.
    return (home ? *home : fs::path("/")) / ".config" / "tessivar";
}

}  // namespace tessivar::ui
