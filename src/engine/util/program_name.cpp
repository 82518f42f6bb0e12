/*
 * Asks the system for the running program's path, or on macOS its name, and reduces the answer to
 * the bare name. Each platform has its own query, and all share the same trimming.
 */
#include "engine/util/program_name.h"

#include <string_view>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <cstdlib>
#else
#include <unistd.h>

#include <climits>
#endif

namespace tessivar {

namespace {

std::string without_folder_and_exe(std::string path) {
    // Both kinds of separator end a folder here, whatever the platform.
    const std::size_t cut = path.find_last_of("/\\");
    if (cut != std::string::npos) path.erase(0, cut + 1);
    constexpr std::string_view EXE = ".exe";
    // Strictly longer, so a file named just ".exe" keeps its name. The ending is compared in lower
    // case: "Tool.EXE" gives "Tool".
    if (path.size() > EXE.size()) {
        std::string ending = path.substr(path.size() - EXE.size());
        for (char& c : ending) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (ending == EXE) path.resize(path.size() - EXE.size());
    }
    return path;
}

}  // namespace

std::string program_name() {
#ifdef _WIN32
    std::wstring path(32768, L'\0');
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // The first call only measures the UTF-8 length, and the second fills a string of that size.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length), utf8.data(), size,
                          nullptr, nullptr);
    return without_folder_and_exe(std::move(utf8));
#elif defined(__APPLE__)
    return without_folder_and_exe(::getprogname());
#else
    char path[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    return without_folder_and_exe(std::string(path, static_cast<std::size_t>(length)));
#endif
}

}  // namespace tessivar
