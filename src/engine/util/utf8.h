#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tessivar {

struct Utf8Character {
    char32_t code;
    std::size_t length;  // bytes
};

// The well-formed UTF-8 sequence at `text[pos]`, or nothing when that byte starts none (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short). File names on
// Linux may hold such bytes.
std::optional<Utf8Character> decode_utf8(std::string_view text, std::size_t pos);

}  // namespace tessivar
