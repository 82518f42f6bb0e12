/*
 * Reads the Wine prefix from the environment and turns host paths into drive Z: paths, so
 * /tmp/a.log becomes Z:\tmp\a.log.
 */
#include "wine_prefix.h"

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace tessivar::testing {

fs::path wine_prefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix != nullptr ? fs::path(prefix) : fs::path();
}

std::string on_drive_z(const fs::path& path) {
    std::string windows = "Z:" + path.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

}  // namespace tessivar::testing
