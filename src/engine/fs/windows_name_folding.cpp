/*
 * Turns a UTF-8 file name into a key, so that names differing only in letter case or in the form
 * of their accents can be compared as plain strings. The name is widened to UTF-16, composed and
 * upper-cased as the two flags of the folding ask, then narrowed again. Each Windows conversion
 * runs twice, first to learn the size and then to fill the buffer.
 */
#include <windows.h>

#include <string>

#include "engine/fs/name_folding.h"

namespace tessivar {

namespace {

std::wstring wide_of(std::string_view text) {
    // The flag makes malformed UTF-8 fail; without it, different broken names could turn into the
    // same replacement characters and share a key.
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    // Empty stands for failure here, which is unambiguous because folded_name returns empty names
    // before calling this.
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), size);
    return wide;
}

std::string utf8_of(const std::wstring& wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                              size, nullptr, nullptr);
    }
    return text;
}

std::string ascii_upper_case(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        // Bytes outside a to z stay as they are, so "caf\xE9" becomes "CAF\xE9".
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::wstring composed(const std::wstring& wide) {
    // This first size is only an estimate and may be too large, hence the resize to the length the
    // second call reports.
    const int size =
        ::NormalizeString(NormalizationC, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    if (size <= 0) return wide;
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    const int length = ::NormalizeString(NormalizationC, wide.data(), static_cast<int>(wide.size()),
                                         result.data(), size);
    if (length <= 0) return wide;
    result.resize(static_cast<std::size_t>(length));
    return result;
}

std::wstring upper_case(const std::wstring& wide) {
    // The invariant locale keeps keys independent of the user's language settings: "i" becomes "I"
    // even under Turkish ones.
    const int size =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                        static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr, 0);
    if (size <= 0) return wide;
    std::wstring upper(static_cast<std::size_t>(size), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                    static_cast<int>(wide.size()), upper.data(), size, nullptr, nullptr, 0);
    return upper;
}

}  // namespace

// NTFS compares names by the upper case of each UTF-16 unit and leaves their composition alone;
// a share served from a Mac also takes both forms of an accent for one.
std::string folded_name(std::string_view name, NameFolding folding) {
    if (name.empty() || (!folding.case_blind && !folding.normalization_blind))
        return std::string(name);
    std::wstring wide = wide_of(name);
    // Bytes that are no UTF-8 fold by their ASCII letters alone.
    if (wide.empty()) return folding.case_blind ? ascii_upper_case(name) : std::string(name);
    // With both flags set, "e" followed by U+0301 becomes U+00E9 here and U+00C9 in the next step,
    // the same key that a precomposed U+00E9 reaches.
    if (folding.normalization_blind) wide = composed(wide);
    if (folding.case_blind) wide = upper_case(wide);
    return utf8_of(wide);
}

}  // namespace tessivar
