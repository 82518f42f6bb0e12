// Files and folders the runner may not read. Root reads everything, so the runner runs as an
// unprivileged user here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/json_events.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace tessivar::faults;

namespace {

class Unreadable : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so no test here goes on as a user
    // who could read the files anyway.
    void SetUp() override {
        if (!can_run_as_nobody())
            GTEST_SKIP() << "cannot drop to uid " << NOBODY_ID
                         << " with setpriv here; unreadable files untested";
    }
};

// Compares whole lines, so every count in the summary must match; containing the text is not
// enough.
bool has_log(const JsonReport& report, const std::string& text) {
    for (const auto& line : report.logs) {
        if (line == text) return true;
    }
    return false;
}

}  // namespace

// Two files are readable, two are locked and two lie in a closed folder. The first run has to name
// each obstacle, and the second has to finish the work once access is back.
TEST_F(Unreadable, UnreadableFilesAndFoldersEndAsErrorsNeverSilently) {
    InjectedFault fault;
    Workspace ws;
    auto rng = seeded_rng();
    write_random_file(ws.src() / "ok.jpg", 5'000, rng());
    write_random_file(ws.src() / "ok.CR2", 5'000, rng());
    write_random_file(ws.src() / "locked.jpg", 5'000, rng());
    write_random_file(ws.src() / "locked.CR2", 5'000, rng());
    write_random_file(ws.src() / "private" / "hidden.jpg", 5'000, rng());
    write_random_file(ws.src() / "private" / "deeper" / "hidden.NEF", 5'000, rng());
    // Ownership is handed over before the modes are taken away, so the runner's user owns the
    // locked files and is still refused. It also needs the root folder, where the run writes
    // state.db, logs and dest.
    ws.give_to_nobody();
    const fs::path private_folder = ws.src() / "private";
    fs::permissions(ws.src() / "locked.jpg", fs::perms::none);
    fs::permissions(ws.src() / "locked.CR2", fs::perms::none);
    fs::permissions(private_folder, fs::perms::none);

    const CliOutcome run = run_cli(ws.root(), {"--json"}, {}, RunAs::Nobody);
    const JsonReport report = parse_json_output(run.out);
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    // ok.jpg, ok.CR2, locked.jpg, locked.CR2 and the folder private make five: its two files
    // cannot be listed, so the folder's one error stands for both. That gives the 1 converted, 1
    // copied and 3 errors in the summary.
    ASSERT_EQ(report.results.size(), 5u) << run.out;
    EXPECT_TRUE(has_log(report, "Risultato: convertiti=1 copiati=1 saltati=0 errori=3")) << run.out;

    const ReportedResult* folder = report.find(private_folder.string());
    ASSERT_NE(folder, nullptr) << "an unreadable folder was skipped silently\n" << run.out;
    EXPECT_EQ(folder->status, "error");
    EXPECT_EQ(folder->note.rfind("folder unreadable: ", 0), 0u) << folder->note;
    const ReportedResult* copy = report.find((ws.src() / "locked.jpg").string());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->status, "error");
    EXPECT_EQ(copy->note.rfind("copy failed: ", 0), 0u) << copy->note;
    EXPECT_NE(copy->note.find("Permission denied"), std::string::npos) << copy->note;
    const ReportedResult* raw = report.find((ws.src() / "locked.CR2").string());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->status, "error");
    const auto rows = read_state(ws.db());
    // State rows are looked up by canonical path. Resolving it needs access to the parent folders
    // only, so it works on a file of mode none.
    EXPECT_EQ(rows.at(fs::canonical(ws.src() / "locked.jpg").string()).status, "error");
    EXPECT_EQ(rows.at(fs::canonical(ws.src() / "locked.CR2").string()).status, "error");
    EXPECT_TRUE(check_done_rows_complete(ws).ok());

    // Once readable again, the next run handles what was left.
    fs::permissions(ws.src() / "locked.jpg", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(ws.src() / "locked.CR2", fs::perms::owner_read | fs::perms::owner_write);
    // A folder needs the execute bit to be entered, so it gets all owner bits where the files need
    // only read and write.
    fs::permissions(private_folder, fs::perms::owner_all);
    // The same workspace is used, so this run starts from the state.db that holds the errors of
    // the first.
    const CliOutcome next = run_cli(ws.root(), {}, {}, RunAs::Nobody);
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    expect_everything_backed_up(ws, fault);
}

TEST_F(Unreadable, UnreadableSourceRootIsReportedNotEmpty) {
    InjectedFault fault;
    Workspace ws;
    tessivar::testing::write_file(ws.src() / "a.jpg", "jpeg");
    ws.give_to_nobody();
    fs::permissions(ws.src(), fs::perms::none);

    const CliOutcome run = run_cli(ws.root(), {"--json"}, {}, RunAs::Nobody);
    const JsonReport report = parse_json_output(run.out);
    fs::permissions(ws.src(), fs::perms::owner_all);
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    // One result, for the root itself: a.jpg cannot be listed, and silence would look like an
    // empty source.
    ASSERT_EQ(report.results.size(), 1u) << run.out;
    EXPECT_EQ(report.results[0].src, ws.src().string());
    EXPECT_EQ(report.results[0].note.rfind("folder unreadable: ", 0), 0u);
}

// A folder whose names can be read but whose entries cannot be reached: each of its files and
// folders is reported, none is left out without a word.
TEST_F(Unreadable, ListableButClosedFolderReportsEachEntry) {
    InjectedFault fault;
    Workspace ws;
    write_random_file(ws.src() / "half_open" / "a.jpg", 1'000, 1);
    write_random_file(ws.src() / "half_open" / "b.CR2", 1'000, 2);
    write_random_file(ws.src() / "half_open" / "inner" / "c.jpg", 1'000, 3);
    write_random_file(ws.src() / "open.jpg", 1'000, 4);
    ws.give_to_nobody();
    // Read without execute lets the names be listed but refuses access to the entries behind them.
    fs::permissions(ws.src() / "half_open",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const CliOutcome run = run_cli(ws.root(), {"--json"}, {}, RunAs::Nobody);
    fs::permissions(ws.src() / "half_open", fs::perms::owner_all);
    const JsonReport report = parse_json_output(run.out);
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    const fs::path folder = ws.src() / "half_open";
    for (const fs::path& file : {folder / "a.jpg", folder / "b.CR2", folder / "inner" / "c.jpg"}) {
        bool reported = false;
        for (const auto& result : report.results) {
            // An error on the file or on a folder above it covers the file: one on half_open/inner
            // covers inner/c.jpg, whose name cannot be seen.
            const bool covers = file.string().rfind(result.src, 0) == 0;
            reported = reported || (covers && result.status == "error");
        }
        EXPECT_TRUE(reported) << file << " was left out without a word\n" << run.out;
    }
    const ReportedResult* open = report.find((ws.src() / "open.jpg").string());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->status, "copied");
}
