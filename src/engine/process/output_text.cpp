/*
 * Checks and repairs a child's output with one walk: a well-formed sequence is passed over whole,
 * anything else one byte at a time.
 */
#include "engine/process/output_text.h"

#include "engine/util/utf8.h"

namespace tessivar {

bool is_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const auto character = decode_utf8(bytes, pos);
        if (!character) return false;
        pos += character->length;
    }
    return true;
}

std::string utf8_with_replacements(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        if (const auto character = decode_utf8(bytes, pos)) {
            text.append(bytes.substr(pos, character->length));
            pos += character->length;
        } else {
            text += "\xef\xbf\xbd";
            // Only one byte is skipped, so text right after it survives: 41 FF 42 becomes A,
            // U+FFFD, B.
            ++pos;
        }
    }
    return text;
}

}  // namespace tessivar
