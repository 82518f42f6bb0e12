#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The runner's standard streams and arguments, the same on POSIX and on Windows.
namespace tessivar::cli {

inline constexpr int STDOUT_FD = 1;
inline constexpr int STDERR_FD = 2;

// The arguments after the program's name, as UTF-8. On Windows the program takes its wide ones
// (wmain): the narrow ones hold only what the code page can spell.
#ifdef _WIN32
std::vector<std::string> program_arguments(int argc, wchar_t** argv);
#else
std::vector<std::string> program_arguments(int argc, char** argv);
#endif

// Makes a Windows console show UTF-8 text and the escape sequences the progress bar draws with.
// Nothing to do elsewhere.
void prepare_console();

// Whether `fd` is a terminal (on Windows, a console; the NUL device is none).
bool is_terminal(int fd);

// The terminal's width in columns; 80 when it cannot be told.
std::size_t terminal_columns(int fd);

// Writes part of `text`: the bytes written, or -1 with errno set.
std::int64_t write_some(int fd, std::string_view text);

}  // namespace tessivar::cli
