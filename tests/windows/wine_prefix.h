#pragma once

#include <filesystem>
#include <string>

namespace tessivar::testing {

// The Wine prefix the Windows programs under test run in (WINEPREFIX); empty when none is given.
std::filesystem::path wine_prefix();

// The Windows path of a host path, as Wine's drive Z: (the host's root) shows it.
std::string on_drive_z(const std::filesystem::path& path);

}  // namespace tessivar::testing
