#include <windows.h>

#include <string>

#include "engine/fs/name_folding.h"

namespace tessivar {

namespace {

std::wstring wide_of(std::string_view text) {
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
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

}  // namespace

// NTFS compares names by the upper case of each UTF-16 unit and leaves their composition alone,
// so only case is folded here.
std::string folded_name(std::string_view name, NameFolding folding) {
    if (!folding.case_blind || name.empty()) return std::string(name);
    std::wstring wide = wide_of(name);
    if (wide.empty()) return std::string(name);
    const int size =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                        static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr, 0);
    if (size <= 0) return std::string(name);
    std::wstring upper(static_cast<std::size_t>(size), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                    static_cast<int>(wide.size()), upper.data(), size, nullptr, nullptr, 0);
    return utf8_of(upper);
}

}  // namespace tessivar
