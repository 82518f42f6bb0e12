// Starting a program on POSIX: arguments byte for byte, both outputs whole, exit statuses, and a
// child that leaves a process behind. The limits are tested through the converter.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "engine/process/child_process.h"

using namespace tessivar;

namespace {

ProcessRun run_shell(const std::string& script, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> all{"-c", script, "sh"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ProcessLimits limits;
    limits.time_limit_seconds = 60.0;
    return run_process("/bin/sh", all, limits);
}

TEST(ChildProcess, ArgumentsArriveByteForByteAndOutputIsText) {
    const std::vector<std::string> arguments = {
        "",  "with blank",  "quote\"d 'both'", "back\\slash\\", "-d", "$(touch pwned)",
        "*", "caf\xc3\xa9", "new\nline",       "bad\xff"};
    const ProcessRun run = run_shell(R"(printf '<%s>' "$@")", arguments);
    EXPECT_EQ(run.ended, ProcessEnd::Exited);
    EXPECT_EQ(run.exit_code, 0);
    // The byte that is no UTF-8 comes back as U+FFFD: notes and logs hold text only.
    EXPECT_EQ(run.stdout_text,
              "<><with blank><quote\"d 'both'><back\\slash\\><-d><$(touch pwned)><*>"
              "<caf\xc3\xa9><new\nline><bad\xef\xbf\xbd>");
    EXPECT_EQ(run.stderr_text, "");
}

// Neither output may wait for the other: a child that fills one pipe while the other is read
// would never end.
TEST(ChildProcess, BothOutputsAreReadWholeAtOnce) {
    const ProcessRun run = run_shell(
        "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o;"
        "head -c 70000 /dev/zero | tr '\\0' E >&2");
    EXPECT_EQ(run.ended, ProcessEnd::Exited);
    EXPECT_EQ(run.stdout_text, std::string(1048576, 'o'));
    EXPECT_EQ(run.stderr_text, std::string(1048576, 'e') + std::string(70000, 'E'));
}

TEST(ChildProcess, ExitStatusIsTheChildsOwnAndMinusOneForASignal) {
    const struct {
        const char* script;
        int exit_code;
        const char* output;
    } cases[] = {
        {"echo done", 0, "done\n"},
        {"echo failed >&2; exit 3", 3, ""},
        {"kill -KILL $$", -1, ""},
        // Nothing to read: a child that reads its input ends at once.
        {"cat; echo read all", 0, "read all\n"},
    };
    for (const auto& c : cases) {
        const ProcessRun run = run_shell(c.script);
        EXPECT_EQ(run.ended, ProcessEnd::Exited) << c.script;
        EXPECT_EQ(run.exit_code, c.exit_code) << c.script;
        EXPECT_EQ(run.stdout_text, c.output) << c.script;
    }
}

// A process the child leaves behind holds its pipes open: the child's end is what counts.
TEST(ChildProcess, EndsWithTheChildEvenWhenWhatItStartedHoldsItsOutputs) {
    const auto started = std::chrono::steady_clock::now();
    const ProcessRun run = run_shell("sleep 30 & echo $!");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_FALSE(run.stdout_text.empty());
    ::kill(std::stoi(run.stdout_text), SIGKILL);
}

}  // namespace
