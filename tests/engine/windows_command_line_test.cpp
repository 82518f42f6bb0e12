// The Windows command line, checked here against the rules by which Windows programs split it;
// the Windows layer's tests check it against Windows itself (Wine's, in `make test`).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/process/windows_command_line.h"

using namespace tessivar;

namespace {

// The C runtime's and CommandLineToArgvW's reading of a command line: the program name up to
// the next quote; then blanks separate arguments, quotes group them, 2n backslashes before a
// quote give n and a grouping quote, 2n+1 give n and a literal quote, other backslashes are
// themselves.
std::vector<std::string> split_as_windows_does(const std::string& line) {
    std::vector<std::string> argv;
    std::size_t pos = 0;
    if (line.front() == '"') {
        const auto close = line.find('"', 1);
        argv.push_back(line.substr(1, close - 1));
        pos = close + 1;
    } else {
        pos = line.find_first_of(" \t");
        argv.push_back(line.substr(0, pos));
    }
    for (;;) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        if (pos >= line.size()) return argv;
        std::string argument;
        bool quoted = false;
        while (pos < line.size() && (quoted || (line[pos] != ' ' && line[pos] != '\t'))) {
            std::size_t backslashes = 0;
            while (pos < line.size() && line[pos] == '\\') {
                ++backslashes;
                ++pos;
            }
            if (pos < line.size() && line[pos] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else {
                    quoted = !quoted;
                }
                ++pos;
            } else {
                argument.append(backslashes, '\\');
                if (pos < line.size() && (quoted || (line[pos] != ' ' && line[pos] != '\t'))) {
                    argument += line[pos++];
                }
            }
        }
        argv.push_back(argument);
    }
}

TEST(WindowsCommandLine, EveryArgumentComesBackAsItWas) {
    const std::string program = R"(C:\Program Files\Adobe\Adobe DNG Converter.exe)";
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-c", "-dng1.7", "-d", R"(Z:\out)", R"(Z:\in\IMG_1.CR2)"},
        {""},
        {"", "", "between empties", ""},
        {"with blank", "tab\there", "new\nline"},
        {R"(say "hi")", "\"", "\"\"", R"(a"b"c)"},
        {R"(C:\folder\)", R"(C:\folder\\)", "\\", "\\\\"},
        {R"(back\"quote)", R"(back\\"quote)", R"(\\\"three)", R"(trailing \)"},
        {R"(\\server\share\file name.CR2)", R"(plain\back\slashes)"},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "-leading-dash", "--"},
    };
    for (const auto& arguments : cases) {
        const std::string line = windows_command_line(program, arguments);
        std::vector<std::string> expected{program};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(split_as_windows_does(line), expected) << line;
    }
}

TEST(WindowsCommandLine, PlainArgumentsAreLeftUnquoted) {
    EXPECT_EQ(windows_command_line(R"(C:\bin\x.exe)", {"-c", R"(Z:\a\b.CR2)", ""}),
              R"("C:\bin\x.exe" -c Z:\a\b.CR2 "")");
    EXPECT_THROW(windows_command_line(R"(C:\bad"name.exe)", {}), std::invalid_argument);
}

TEST(WindowsCommandLine, BatchFilesAreKnownByTheirExtensionAsWindowsReadsIt) {
    for (const char* program : {R"(C:\x\convert.bat)", R"(C:\x\CONVERT.CMD)", "convert.Bat",
                                "convert.bat.", "convert.cmd . .", "a.exe.bat"}) {
        EXPECT_TRUE(is_batch_file(program)) << program;
    }
    for (const char* program : {R"(C:\x\convert.exe)", "convert.bat.exe", "convert.bats",
                                R"(C:\x.bat\convert.exe)", "bat", ".", ""}) {
        EXPECT_FALSE(is_batch_file(program)) << program;
    }
}

}  // namespace
