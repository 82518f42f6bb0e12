// A job with a second destination whose file system fills up or cannot be written: the first
// copy stays whole, the job is never a success, nothing half-written stands in the second
// destination, and the next run completes it. Each test runs in a mount namespace of its own.
#include <gtest/gtest.h>

#include <map>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/json_events.h"
#include "support/private_mounts.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace tessivar::faults;
using tessivar::testing::files_below;
using tessivar::testing::read_file;

namespace {

class SecondCopyFaults : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // GTEST_SKIP in SetUp also keeps the test body from running, so no test here mounts
        // anything unless the private namespace was entered.
        if (!enter_private_mounts(why))
            GTEST_SKIP() << "this machine refuses mounts (" << why
                         << "); second-copy faults untested";
    }
};

}  // namespace

TEST_F(SecondCopyFaults, FullSecondDestinationLeavesTheFirstWholeAndTheNextRunCompletesIt) {
    InjectedFault fault;
    Workspace ws(tessivar::ConfigRecord{{"workers", 2}});
    const fs::path second = ws.root() / "second";
    // The path depends on ws.root(), so this setting can be added only once the workspace exists.
    ws.set({{"second_dest", second.string()}});
    auto rng = seeded_rng();
    for (int i = 0; i < 8; ++i)
        write_random_file(ws.src() / ("p" + std::to_string(i) + ".jpg"), 200'000, rng());
    for (int i = 0; i < 4; ++i)
        write_random_file(ws.src() / "raw" / ("r" + std::to_string(i) + ".NEF"), 200'000, rng());
    // 1 MiB holds at most five 200,000-byte copies, while the eight JPEGs alone need 1.6 MB, so
    // the disk fills whatever size the converted files have. Declared after ws, the mount object
    // is destroyed before the workspace.
    TmpfsMount disk(second, 1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.failure();

    const CliOutcome full = run_cli(ws.root(), {"--json"});
    const JsonReport report = parse_json_output(full.out);
    EXPECT_EQ(full.exit_status, 1) << full.out << full.err;
    ASSERT_EQ(report.results.size(), 12u) << "the job goes on after a failure";
    std::size_t failed = 0;
    for (const auto& result : report.results) {
        if (result.status != "error") continue;
        ++failed;
        EXPECT_NE(result.note.find("second copy failed (" + second.string() + ")"),
                  std::string::npos)
            << result.note;
        EXPECT_NE(result.note.find("No space left on device"), std::string::npos) << result.note;
    }
    // Without this, a run in which the disk never filled would pass the loop above with nothing
    // checked. No exact count is given, as it depends on which files fit.
    EXPECT_GT(failed, 0u);
    EXPECT_NE(full.out.find("Seconda copia incompleta: " + second.string()), std::string::npos)
        << full.out;
    // The first copy is whole, and no row says "done" for a file the second copy lacks.
    for (const fs::path& source : source_files(ws)) {
        EXPECT_TRUE(output_matches(target_of(ws, source), source, handling_of(source, ws.config())))
            << "first copy of " << source;
    }
    for (const auto& [key, row] : read_state(ws.db())) {
        if (row.status != "done") continue;
        const fs::path source = key;
        // The second destination mirrors the first: the target's path relative to ws.dest() is
        // applied to it, so raw/x below the first is looked for at raw/x below the second.
        const fs::path in_second = second / fs::relative(target_of(ws, source), ws.dest());
        EXPECT_TRUE(output_matches(in_second, source, handling_of(source, ws.config()))) << key;
    }
    EXPECT_TRUE(leftover_temporaries(second).empty());

    ASSERT_TRUE(disk.resize(64 << 20));
    const CliOutcome next = run_cli(ws.root(), {"--json"});
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    // A note of "adobe" would mean the converter ran again. The first destination already holds
    // the outputs, so the missing second copies must be made without a new conversion.
    for (const auto& result : parse_json_output(next.out).results)
        EXPECT_NE(result.note, "adobe") << "converted again: " << result.src;
    // Equal listings rule out both a missing and a surplus file in the second destination.
    EXPECT_EQ(files_below(second), files_below(ws.dest()));
    expect_everything_backed_up(ws, fault);
}

TEST_F(SecondCopyFaults, ReadOnlySecondDestinationRefusesTheStart) {
    InjectedFault fault;
    Workspace ws;
    const fs::path second = ws.root() / "second";
    ws.set({{"second_dest", second.string()}});
    write_random_file(ws.src() / "a.jpg", 10'000, seeded_rng()());
    TmpfsMount disk(second, 1 << 20, /*read_only=*/true);
    if (!disk.mounted()) GTEST_SKIP() << disk.failure();

    const CliOutcome run = run_cli(ws.root(), {"--json"});
    // The status is 2 here, not the 1 of the full-disk test: the job as a whole fails, not single
    // files in it.
    EXPECT_EQ(run.exit_status, 2) << run.out << run.err;
    EXPECT_NE(run.out.find("Seconda copia non valida: non scrivibile: "), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Read-only file system"), std::string::npos) << run.out;
    // This relies on ws.dest() not existing until a job creates it.
    EXPECT_FALSE(fs::exists(ws.dest())) << "nothing is touched by a refused start";
}
