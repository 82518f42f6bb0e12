#include "engine/settings/extensions.h"

#include <algorithm>

namespace tessivar {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return out;
}

bool equal_ignoring_case(std::string_view member, std::string_view ext) {
    if (member.size() != ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const auto c = static_cast<unsigned char>(ext[i]);
        const char folded = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : ext[i];
        if (folded != member[i]) return false;
    }
    return true;
}

template <std::size_t N>
bool holds(const std::array<std::string_view, N>& set, std::string_view ext) {
    for (const auto member : set) {
        if (equal_ignoring_case(member, ext)) return true;
    }
    return false;
}

std::size_t extension_dot(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return std::string_view::npos;
    }
    return dot;
}

}  // namespace

bool is_raw(std::string_view ext) {
    return holds(RAW_EXTENSIONS, ext);
}
bool is_dng(std::string_view ext) {
    return holds(DNG_EXTS, ext);
}
bool is_jpg(std::string_view ext) {
    return holds(JPG_EXTS, ext);
}
bool is_xmp(std::string_view ext) {
    return holds(XMP_EXTS, ext);
}
bool is_other_media(std::string_view ext) {
    return holds(OTHER_MEDIA_EXTS, ext);
}

std::string file_extension(std::string_view name) {
    const std::size_t dot = extension_dot(name);
    return dot == std::string_view::npos ? std::string() : lower(name.substr(dot));
}

std::string_view file_stem(std::string_view name) {
    const std::size_t dot = extension_dot(name);
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace tessivar
