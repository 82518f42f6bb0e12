#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

// The command line that hands `arguments` to the Windows program `program` one for one: both
// CommandLineToArgvW and the C runtime split it back into exactly `program` and `arguments`
// (blanks, quotes, runs of backslashes before a quote, a trailing backslash, an empty argument).
// UTF-8 in and out. Throws std::invalid_argument for a program path holding a double quote, which
// no Windows name can hold and no command line can carry.
std::string windows_command_line(const std::string& program,
                                 const std::vector<std::string>& arguments);

// Whether Windows would hand `program` to cmd.exe, which splits its arguments by rules of its
// own: a ".bat" or ".cmd" file in any case, with the trailing dots and blanks that Windows drops
// from names.
bool is_batch_file(std::string_view program);

}  // namespace tessivar
