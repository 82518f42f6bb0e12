#pragma once

#include <string_view>

namespace tessivar {

// Whether a file named `name` is an AppleDouble file: what macOS writes beside a file, as "._"
// and the file's name, on a drive that cannot hold extended attributes or a resource fork (FAT
// and exFAT memory cards and drives, network shares). It holds the Finder's data of that file
// (tags, quarantine, the resource fork), never a photo, whatever its extension says.
bool is_apple_double(std::string_view name);

}  // namespace tessivar
