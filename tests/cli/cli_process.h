#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/test_support.h"

namespace tessivar::testing {

struct CliRun {
    int exit_status = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

using Environment = std::map<std::string, std::string>;

// The program that runs the runner and its first arguments: empty for the built tessivar-cli,
// {"wine", ".../tessivar-cli.exe"} for the Windows one.
using RunnerCommand = std::vector<std::string>;

// The built tessivar-cli running in `cwd`, with `env` added to the environment. Standard output
// and standard error go to files, or standard error to a pseudo terminal when asked for.
class CliProcess {
public:
    CliProcess(const std::filesystem::path& cwd, const std::vector<std::string>& args,
               const Environment& env = {}, bool stderr_on_terminal = false,
               const RunnerCommand& command = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t pid() const { return pid_; }
    // What the process has printed on standard output so far.
    std::string out_so_far() const;
    // Waits until standard output holds `text`; false when the time runs out first.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const;
    CliRun wait();

private:
    void read_terminal(bool until_closed);

    TempDir captures_;
    pid_t pid_ = -1;
    int terminal_fd_ = -1;
    std::string terminal_text_;
};

// Runs tessivar-cli in `cwd` to its end.
CliRun run_cli(const std::filesystem::path& cwd, const std::vector<std::string>& args,
               const Environment& env = {}, const RunnerCommand& command = {});

// Output lines, without their line breaks.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace tessivar::testing
