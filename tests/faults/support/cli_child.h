#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/test_support.h"

namespace tessivar::faults {

using Environment = std::map<std::string, std::string>;

struct CliOutcome {
    int exit_status = -1;  // -1 when the process did not exit on its own
    int signal = 0;        // the signal that ended it, or 0
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Who the runner runs as: the test's own user, or the unprivileged "nobody" (through setpriv),
// for the faults that root would simply read through.
enum class RunAs { Self, Nobody };
inline constexpr int NOBODY_ID = 65534;

// One tessivar-cli process in `cwd`, with `env` added to the inherited environment; its standard
// output and standard error go to files.
class CliChild {
public:
    CliChild(const std::filesystem::path& cwd, const std::vector<std::string>& args,
             const Environment& env = {}, RunAs who = RunAs::Self);
    ~CliChild();  // kills a child that is still running
    CliChild(const CliChild&) = delete;
    CliChild& operator=(const CliChild&) = delete;

    pid_t pid() const { return pid_; }
    std::string out_so_far() const;
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const;
    void kill_now(int signal_number);
    CliOutcome wait();
    // Waits at most `limit`; a runner still going then is killed, and the outcome says so.
    CliOutcome wait_or_kill(std::chrono::milliseconds limit);

private:
    tessivar::testing::TempDir captures_;
    pid_t pid_ = -1;
};

CliOutcome run_cli(const std::filesystem::path& cwd, const std::vector<std::string>& args = {},
                   const Environment& env = {}, RunAs who = RunAs::Self);

// Whether this machine lets the tests drop to an unprivileged user.
bool can_run_as_nobody();

std::vector<std::string> lines_of(const std::string& text);

}  // namespace tessivar::faults
