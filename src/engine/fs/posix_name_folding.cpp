#include <cstdlib>
#include <optional>
#include <utility>

#include <utf8proc.h>

#include "engine/fs/name_folding.h"

namespace tessivar {

namespace {

std::string ascii_upper(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

bool is_ascii(std::string_view name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

const utf8proc_uint8_t* bytes_of(std::string_view text) {
    return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

// Each character by its simple upper case, as the upper-case tables of exFAT and NTFS map it.
// Nothing when `text` is no valid UTF-8.
std::optional<std::string> upper_case_letters(std::string_view text) {
    std::string upper;
    upper.reserve(text.size());
    utf8proc_uint8_t encoded[4];
    for (std::size_t at = 0; at < text.size();) {
        utf8proc_int32_t character = 0;
        const utf8proc_ssize_t used = utf8proc_iterate(
            bytes_of(text) + at, static_cast<utf8proc_ssize_t>(text.size() - at), &character);
        if (used <= 0) return std::nullopt;
        at += static_cast<std::size_t>(used);
        const utf8proc_ssize_t size = utf8proc_encode_char(utf8proc_toupper(character), encoded);
        upper.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size));
    }
    return upper;
}

// The canonical decomposition (NFD), the spelling every composition of a name shares.
std::optional<std::string> decomposed(std::string_view text) {
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(bytes_of(text), static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE));
    if (length < 0) return std::nullopt;
    std::string spelled(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
    std::free(mapped);
    return spelled;
}

}  // namespace

std::string folded_name(std::string_view name, NameFolding folding) {
    if (!folding.folds()) return std::string(name);
    // Plain ASCII names, nearly every camera's, have one spelling and need no tables.
    if (is_ascii(name)) return folding.case_blind ? ascii_upper(name) : std::string(name);
    std::optional<std::string> folded(name);
    if (folding.normalization_blind) folded = decomposed(*folded);
    if (folded && folding.case_blind) folded = upper_case_letters(*folded);
    if (!folded) return folding.case_blind ? ascii_upper(name) : std::string(name);
    return std::move(*folded);
}

}  // namespace tessivar
