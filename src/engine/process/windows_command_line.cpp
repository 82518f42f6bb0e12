#include "engine/process/windows_command_line.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tessivar {

namespace {

// One argument as the C runtime reads it back: quoted when it is empty or holds a blank or a
// quote; inside quotes, backslashes are doubled only where a quote follows them.
void append_argument(std::string& line, const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    // The closing quote follows: the backslashes before it are doubled.
    line.append(backslashes * 2, '\\');
    line += '"';
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

std::string windows_command_line(const std::string& program,
                                 const std::vector<std::string>& arguments) {
    // The program name is read up to the next quote, backslashes and all.
    if (program.find('"') != std::string::npos) {
        throw std::invalid_argument("a program path cannot hold a double quote: " + program);
    }
    std::string line = '"' + program + '"';
    for (const auto& argument : arguments) {
        line += ' ';
        append_argument(line, argument);
    }
    return line;
}

bool is_batch_file(std::string_view program) {
    const auto kept = program.find_last_not_of(". ");
    program = kept == std::string_view::npos ? std::string_view() : program.substr(0, kept + 1);
    return ends_with_ignoring_case(program, ".bat") || ends_with_ignoring_case(program, ".cmd");
}

}  // namespace tessivar
