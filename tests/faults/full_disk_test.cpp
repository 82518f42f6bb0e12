// A destination or configuration folder on a full (or read-only) file system. Each test runs
// in a mount namespace of its own, so no mount outlives it.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/json_events.h"
#include "support/private_mounts.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace tessivar::faults;
using tessivar::testing::read_file;
using tessivar::testing::write_file;

namespace {

// A skip in SetUp also keeps the test body from running, so a machine that refuses mounts reports
// these tests as skipped, not failed.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!enter_private_mounts(why))
            GTEST_SKIP() << "this machine refuses mounts (" << why
                         << "); full-disk faults untested";
    }
};

// Sorted because a directory iterator yields entries in no fixed order, while the tests compare
// the result with a literal list.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(FullDisk, FilesThatDoNotFitFailAndTheNextRunCompletesThem) {
    InjectedFault fault;
    Workspace ws(tessivar::ConfigRecord{{"workers", 2}});
    auto rng = seeded_rng();
    // The eight pictures alone need 1,600,000 bytes and the disk below holds 1,048,576, so at most
    // five of them can fit and some files must fail.
    for (int i = 0; i < 8; ++i)
        write_random_file(ws.src() / ("p" + std::to_string(i) + ".jpg"), 200'000, rng());
    for (int i = 0; i < 4; ++i)
        write_random_file(ws.src() / "raw" / ("r" + std::to_string(i) + ".NEF"), 200'000, rng());
    TmpfsMount dest(ws.dest(), 1 << 20);
    if (!dest.mounted()) GTEST_SKIP() << dest.failure();

    const CliOutcome full = run_cli(ws.root(), {"--json"});
    const JsonReport report = parse_json_output(full.out);
    EXPECT_EQ(full.exit_status, 1) << full.out << full.err;
    EXPECT_EQ(report.results.size(), 12u) << "the job goes on after a failure";
    std::size_t done = 0, failed = 0;
    for (const auto& result : report.results) {
        if (result.status == "error") {
            ++failed;
            // A copy reports the system's text; a conversion reports what the converter said.
            const bool converted = handling_of(result.src, ws.config()) == Handling::Convert;
            EXPECT_NE(result.note.find(converted ? "returncode=" : "No space left on device"),
                      std::string::npos)
                << result.src << ": " << result.note;
        } else {
            ++done;
            const fs::path file = result.src;
            // Whatever is not reported as an error must have a complete output, so a copy cut
            // short by the full disk cannot pass as done.
            EXPECT_TRUE(output_matches(target_of(ws, file), file, handling_of(file, ws.config())))
                << "an earlier copy was damaged: " << file;
        }
    }
    // Both kinds of outcome must occur: with no success or no failure, the run would not show how
    // finished files fare beside failing ones.
    EXPECT_GT(done, 0u);
    EXPECT_GT(failed, 0u);
    EXPECT_TRUE(leftover_temporaries(ws.dest()).empty());
    // Checked before the disk grows, since the next run finishes the files and would hide a row
    // that said "done" too early.
    const Findings after_full = check_done_rows_complete(ws);
    EXPECT_TRUE(after_full.ok()) << after_full.text();

    // Enlarges the same mount to 64 MiB, so the next run starts from the outputs and state that
    // the failed run left.
    ASSERT_TRUE(dest.resize(64 << 20));
    const CliOutcome next = run_cli(ws.root());
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    expect_everything_backed_up(ws, fault);
}

// The state database on the same full disk as the destination: its writes fail too, and still
// no row may say "done" for an output that is not there.
TEST_F(FullDisk, StateDatabaseOnTheFullDiskRecordsNothingWrongly) {
    InjectedFault fault;
    Workspace ws;
    const fs::path disk_folder = ws.root() / "disk";
    TmpfsMount disk(disk_folder, 1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.failure();
    ws.set(
        {{"dest", (disk_folder / "dest").string()}, {"db", (disk_folder / "state.db").string()}});
    auto rng = seeded_rng();
    // Ten pictures of 150,000 bytes come to 1,500,000, already more than the 1 MiB disk, before
    // the three raw files and the database take their share.
    for (int i = 0; i < 10; ++i)
        write_random_file(ws.src() / ("p" + std::to_string(i) + ".jpg"), 150'000, rng());
    for (int i = 0; i < 3; ++i)
        write_random_file(ws.src() / ("r" + std::to_string(i) + ".CR2"), 150'000, rng());

    const CliOutcome full = run_cli(ws.root(), {"--json"});
    EXPECT_EQ(full.signal, 0) << full.err;
    EXPECT_EQ(full.exit_status, 1) << full.out << full.err;
    // Every one of the 13 files still gets a result, although the state database has to compete
    // for the same space.
    EXPECT_EQ(parse_json_output(full.out).results.size(), 13u);
    // The database may never have come into being on the full disk, so it is only checked for
    // damage when it exists.
    if (fs::exists(ws.db())) {
        EXPECT_TRUE(state_db_intact(ws.db()));
    }
    const Findings after_full = check_done_rows_complete(ws);
    EXPECT_TRUE(after_full.ok()) << after_full.text();
    EXPECT_TRUE(leftover_temporaries(ws.dest()).empty());

    ASSERT_TRUE(disk.resize(64 << 20));
    const CliOutcome next = run_cli(ws.root());
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    expect_everything_backed_up(ws, fault);
}

// The order of the setup matters: the old configuration is written while the 64 KiB disk still has
// room, and only then is the rest filled, so the rewrite finds no space for a new file.
TEST_F(FullDisk, ConfigurationWriteOnAFullDiskKeepsTheOldFile) {
    InjectedFault fault;
    Workspace ws;
    write_file(ws.src() / "a.jpg", "jpeg");
    const fs::path folder = ws.root() / "settings";
    TmpfsMount disk(folder, 64 << 10);
    if (!disk.mounted()) GTEST_SKIP() << disk.failure();
    tessivar::ConfigRecord cfg = ws.config();
    cfg["paused_job"] = true;
    const std::string old_text = cfg.dump(2);
    write_file(folder / "config.json", old_text);
    disk.fill_up();

    // --resume rewrites the file to clear paused_job.
    const CliOutcome run =
        run_cli(ws.root(), {"--config", (folder / "config.json").string(), "--resume"});
    EXPECT_EQ(run.exit_status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(folder / "config.json"), old_text);
    // The exact listing also rules out a temporary file left beside the old configuration;
    // "filler" is what fill_up put there.
    EXPECT_EQ(entries_of(folder), (std::vector<std::string>{"config.json", "filler"}));
}

// Here the disk is filled before any config.json exists, so the run fails with status 2 even
// without --resume.
TEST_F(FullDisk, MissingConfigurationOnAFullDiskLeavesNoPartialFile) {
    InjectedFault fault;
    Workspace ws;
    const fs::path folder = ws.root() / "settings";
    TmpfsMount disk(folder, 64 << 10);
    if (!disk.mounted()) GTEST_SKIP() << disk.failure();
    disk.fill_up();

    const CliOutcome run = run_cli(ws.root(), {"--config", (folder / "config.json").string()});
    EXPECT_EQ(run.exit_status, 2) << run.out << run.err;
    EXPECT_FALSE(run.err.empty());
    // An empty or half-written config.json would show up as a second entry.
    EXPECT_EQ(entries_of(folder), (std::vector<std::string>{"filler"}));
}

// The disk has ample room for two files of 10,000 bytes, so the failures come from the read-only
// mount and not from lack of space.
TEST_F(FullDisk, ReadOnlyDestinationFailsEveryFileClearly) {
    InjectedFault fault;
    Workspace ws;
    auto rng = seeded_rng();
    write_random_file(ws.src() / "a.jpg", 10'000, rng());
    write_random_file(ws.src() / "sub" / "b.CR2", 10'000, rng());
    TmpfsMount dest(ws.dest(), 1 << 20, /*read_only=*/true);
    if (!dest.mounted()) GTEST_SKIP() << dest.failure();

    const CliOutcome run = run_cli(ws.root(), {"--json"});
    const JsonReport report = parse_json_output(run.out);
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    // Stops the test here on a wrong count, because the loop below would pass without checking
    // anything if the report were empty.
    ASSERT_EQ(report.results.size(), 2u) << run.out;
    for (const auto& result : report.results) {
        EXPECT_EQ(result.status, "error");
        // Holds for the conversion as well as the copy, whereas on a full disk a failed conversion
        // is expected to report "returncode=" instead.
        EXPECT_NE(result.note.find("Read-only file system"), std::string::npos) << result.note;
    }
    for (const auto& [key, row] : read_state(ws.db()))
        EXPECT_NE(row.status, "done") << key;
}
