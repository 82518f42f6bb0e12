/*
 * Gives the runner its arguments, terminal queries and unbuffered writes in two builds, one on the
 * Windows console calls and one on POSIX. Callers pass file descriptors in both; the Windows half
 * turns them into handles through console_of(). A failed query is no error to the caller: the
 * stream then counts as no terminal, or as 80 columns wide.
 */
#include "cli/console.h"

#include <algorithm>
#include <climits>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tessivar::cli {

#ifdef _WIN32

namespace {

HANDLE console_of(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

std::string utf8_of(const wchar_t* wide) {
    // The length -1 makes the size include the closing null: 3 for "ab", 1 for an empty text and 0
    // on failure.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(static_cast<std::size_t>(size - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(utf8_of(argv[i]));
    return arguments;
}

void prepare_console() {
    ::SetConsoleOutputCP(CP_UTF8);
    DWORD mode = 0;
    const HANDLE err = console_of(STDERR_FD);
    // Fails when standard error is redirected, and the mode is then left alone.
    if (::GetConsoleMode(err, &mode))
        ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool is_terminal(int fd) {
    DWORD mode = 0;
    return ::GetConsoleMode(console_of(fd), &mode) != 0;
}

std::size_t terminal_columns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(console_of(fd), &info)) {
        // Both edges belong to the window: Left 0 and Right 79 make 80 columns.
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return static_cast<std::size_t>(columns);
    }
    return 80;
}

std::int64_t write_some(int fd, std::string_view text) {
    // _write() returns an int, so a longer text is cut to what that can count; the caller sends
    // the rest.
    const auto size = static_cast<unsigned>(std::min<std::size_t>(text.size(), INT_MAX));
    return ::_write(fd, text.data(), size);
}

#else

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void prepare_console() {}

bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

std::size_t terminal_columns(int fd) {
    winsize size{};
    // A terminal may answer with 0 columns when its size was not set.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::int64_t write_some(int fd, std::string_view text) {
    return ::write(fd, text.data(), text.size());
}

#endif

}  // namespace tessivar::cli
