// A converter that never ends (a corrupt file, a dialog nobody answers): its time limit, and a
// stop by signal, must each end it together with every process it started, record its file as an
// error and leave the file for the next run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/json_events.h"
#include "support/process_table.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tessivar::faults;
using tessivar::testing::processes_left_with_argument;
using tessivar::testing::ProcessSweep;
using tessivar::testing::wait_for_processes_with_argument;

namespace {

// Each hung conversion leaves a child behind, and both ignore SIGTERM.
const Environment HUNG{{"FAKE_DNG_HANG", "tree"}};

// The stop test counts on exactly two names here: two converters plus one child each make the 4
// processes it waits for, so adding a name means changing that number.
const std::vector<std::string> RAW_FILES = {"IMG_0001.CR2", "2024/IMG_0002.NEF"};

void write_hang_tree(const Workspace& ws) {
    auto rng = seeded_rng();
    for (const auto& name : RAW_FILES)
        write_random_file(ws.src() / name, 40'000, rng());
    write_random_file(ws.src() / "2024" / "view.jpg", 9'000, rng());
}

// State rows are looked up by the canonical path, while reports and logs are searched with the
// plain joined path. fs::canonical throws when the file does not exist, so the source must still
// be in place.
std::string state_key(const fs::path& file) {
    return fs::canonical(file).string();
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What a hung conversion must leave once it was ended: an "error" row, no output, no temporary,
// and no process of its own.
void expect_ended_as_error(const Workspace& ws) {
    const auto state = read_state(ws.db());
    for (const auto& name : RAW_FILES) {
        const fs::path file = ws.src() / name;
        // Asserting the row first keeps at() from throwing on a missing key. A failed ASSERT
        // leaves only this helper, so the calling test goes on.
        ASSERT_EQ(state.count(state_key(file)), 1u) << file;
        EXPECT_EQ(state.at(state_key(file)).status, "error") << file;
        EXPECT_FALSE(fs::exists(target_of(ws, file))) << file;
    }
    EXPECT_TRUE(leftover_temporaries(ws.dest()).empty());
    EXPECT_TRUE(processes_left_with_argument(ws.src().string(), 1s).empty());
}

}  // namespace

TEST(HungConverter, TimeLimitEndsItAndTheNextRunConvertsAgain) {
    InjectedFault fault;
    Workspace ws;
    // Declared after ws, so it is destroyed before the workspace, also when an ASSERT ends the
    // test early.
    const ProcessSweep sweep(ws.src().string());
    write_hang_tree(ws);

    // The limit of 1 comes back in the note expected below, so the two change together.
    const CliOutcome hung = run_cli(ws.root(), {"--json", "--converter-timeout", "1"}, HUNG);

    EXPECT_EQ(hung.exit_status, 1) << hung.out << hung.err;
    const JsonReport report = parse_json_output(hung.out);
    for (const auto& name : RAW_FILES) {
        const ReportedResult* result = report.find((ws.src() / name).string());
        ASSERT_NE(result, nullptr) << name << "\n" << hung.out;
        EXPECT_EQ(result->status, "error");
        EXPECT_EQ(result->note, "converter timed out after 1 s");
    }
    // Comparing the whole vector also demands that the status was reported just once. A job whose
    // conversions timed out still counts as completed; the failure shows in exit status 1.
    EXPECT_EQ(report.statuses, std::vector<std::string>{"Completato"});
    // This has to come before the next run, which is expected to replace the error rows and create
    // the outputs.
    expect_ended_as_error(ws);

    const CliOutcome next = run_cli(ws.root(), {"--json"});
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    for (const auto& name : RAW_FILES) {
        const ReportedResult* result = parse_json_output(next.out).find((ws.src() / name).string());
        ASSERT_NE(result, nullptr) << name;
        EXPECT_EQ(result->status, "converted");
    }
    expect_everything_backed_up(ws, fault);
}

class HungConverterStop : public ::testing::TestWithParam<int> {};

TEST_P(HungConverterStop, EndsTheJobWithinTenSeconds) {
    InjectedFault fault;
    Workspace ws;
    const ProcessSweep sweep(ws.src().string());
    write_hang_tree(ws);
    CliOutcome stopped;
    std::chrono::steady_clock::duration took{};
    {
        CliChild runner(ws.root(), {"--json"}, HUNG);
        // Two converters, each with its child.
        ASSERT_TRUE(wait_for_processes_with_argument(ws.src().string(), 4, 10s));
        const auto signalled = std::chrono::steady_clock::now();
        runner.kill_now(GetParam());
        // The 30 s limit is looser than the 10 s bound checked below: a stop that takes 12 s still
        // returns here with its output and fails the check on took, not the one on timed_out.
        stopped = runner.wait_or_kill(30s);
        took = std::chrono::steady_clock::now() - signalled;
    }

    EXPECT_FALSE(stopped.timed_out);
    EXPECT_LT(took, 10s);
    // Exit status 3 with "Interrotto" sets a stopped job apart from the time-limit case, which
    // ends with 1 and "Completato".
    EXPECT_EQ(stopped.exit_status, 3) << stopped.out << stopped.err;
    const JsonReport report = parse_json_output(stopped.out);
    for (const auto& name : RAW_FILES) {
        const std::string line = "Conversione interrotta: " + (ws.src() / name).string();
        EXPECT_TRUE(has_line(report.logs, line)) << line << "\n" << stopped.out;
    }
    EXPECT_EQ(report.statuses, std::vector<std::string>{"Interrotto"});
    expect_ended_as_error(ws);

    const CliOutcome next = run_cli(ws.root());
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    expect_everything_backed_up(ws, fault);
}

INSTANTIATE_TEST_SUITE_P(HungConverter, HungConverterStop, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& test_case) {
                             // Any value other than SIGTERM is named "sigint", so a third signal
                             // needs its own branch: GoogleTest refuses duplicate parameter names.
                             return test_case.param == SIGTERM ? "sigterm" : "sigint";
                         });
