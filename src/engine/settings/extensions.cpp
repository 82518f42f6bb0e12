#include "engine/settings/extensions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace tessivar {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return out;
}

// An extension of up to eight bytes, lower-cased, as one number: every listed file is tested
// against several sets, and a set is then a few integer comparisons. No name holds a zero byte,
// so two extensions of different lengths never pack alike.
constexpr std::size_t PACKED_BYTES = sizeof(std::uint64_t);

constexpr std::uint64_t packed(std::string_view ext) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const auto c = static_cast<unsigned char>(ext[i]);
        const unsigned char folded = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
        value |= static_cast<std::uint64_t>(folded) << (8 * i);
    }
    return value;
}

template <std::size_t N>
constexpr std::array<std::uint64_t, N> packed_set(const std::array<std::string_view, N>& set) {
    std::array<std::uint64_t, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        // Evaluated while compiling: a member too long to pack stops the build.
        if (set[i].empty() || set[i].size() > PACKED_BYTES)
            throw std::logic_error("extension too long to pack");
        values[i] = packed(set[i]);
    }
    return values;
}

template <std::size_t N>
bool holds(const std::array<std::uint64_t, N>& set, std::string_view ext) {
    if (ext.empty() || ext.size() > PACKED_BYTES) return false;
    return std::find(set.begin(), set.end(), packed(ext)) != set.end();
}

constexpr auto RAW_SET = packed_set(RAW_EXTENSIONS);
constexpr auto DNG_SET = packed_set(DNG_EXTS);
constexpr auto JPG_SET = packed_set(JPG_EXTS);
constexpr auto XMP_SET = packed_set(XMP_EXTS);
constexpr auto OTHER_MEDIA_SET = packed_set(OTHER_MEDIA_EXTS);

std::size_t extension_dot(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return std::string_view::npos;
    }
    return dot;
}

}  // namespace

bool is_raw(std::string_view ext) {
    return holds(RAW_SET, ext);
}
bool is_dng(std::string_view ext) {
    return holds(DNG_SET, ext);
}
bool is_jpg(std::string_view ext) {
    return holds(JPG_SET, ext);
}
bool is_xmp(std::string_view ext) {
    return holds(XMP_SET, ext);
}
bool is_other_media(std::string_view ext) {
    return holds(OTHER_MEDIA_SET, ext);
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
