#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tessivar {

inline constexpr std::array<std::string_view, 11> RAW_EXTENSIONS = {
    ".arw", ".cr2", ".cr3", ".crw", ".nef", ".nrw", ".orf", ".pef", ".raf", ".rw2", ".rwz"};
inline constexpr std::array<std::string_view, 1> DNG_EXTS = {".dng"};
inline constexpr std::array<std::string_view, 2> JPG_EXTS = {".jpg", ".jpeg"};
inline constexpr std::array<std::string_view, 2> XMP_EXTS = {".xmp", ".acr"};
inline constexpr std::array<std::string_view, 7> OTHER_MEDIA_EXTS = {".avi", ".mkv", ".mov", ".mp4",
                                                                     ".png", ".tif", ".tiff"};

// Each test lower-cases the extension (with its leading dot) and looks it up in its set.
bool is_raw(std::string_view ext);
bool is_dng(std::string_view ext);
bool is_jpg(std::string_view ext);
bool is_xmp(std::string_view ext);
bool is_other_media(std::string_view ext);

// The last extension of a file name, lower-cased, with its dot: empty when the name has no dot,
// or its last dot is its first or its last character.
std::string file_extension(std::string_view name);
// The name without its last extension.
std::string_view file_stem(std::string_view name);

}  // namespace tessivar
