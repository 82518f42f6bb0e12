/*
 * Decodes one character at a time, and refuses malformed, cut-off or overlong sequences. The
 * caller must pass a position inside the text, as the first byte is read unchecked.
 */
#include "engine/util/utf8.h"

namespace tessivar {

std::optional<Utf8Character> decode_utf8(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead < 0x80) return Utf8Character{lead, 1};
    // 0xc0 and 0xc1 are left out because they could only start overlong forms.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
        minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
        minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xc0) != 0x80) return std::nullopt;
        // Each following byte adds six bits: c3 a9 gives 3 << 6 | 0x29, which is 0xe9.
        code = (code << 6) | (next & 0x3f);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        return std::nullopt;
    }
    return Utf8Character{code, length};
}

}  // namespace tessivar
