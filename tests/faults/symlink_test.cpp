// Symbolic links in the source, links planted in the destination, and temporary names left by
// runs that are gone.
#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/json_events.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tessivar::faults;
using tessivar::ConfigRecord;
using tessivar::testing::read_file;
using tessivar::testing::write_file;

namespace {

// The parameter is the follow_symlinks setting; the suite runs once with false and once with true.
class SourceLinks : public ::testing::TestWithParam<bool> {};

}  // namespace

// The checks for the file link and the dangling link are the same under both settings; only the
// one for the folder link turns on the parameter.
TEST_P(SourceLinks, FileFolderDanglingAndCyclicLinksHaveClearOutcomes) {
    InjectedFault fault;
    const bool follow = GetParam();
    Workspace ws(ConfigRecord{{"follow_symlinks", follow}});
    write_file(ws.src() / "real" / "a.jpg", "the real picture");
    // A relative link target is resolved from the folder that holds the link, so this one leads to
    // src/real/a.jpg.
    fs::create_symlink("real/a.jpg", ws.src() / "link_to_file.jpg");
    fs::create_directory_symlink("real", ws.src() / "link_to_folder");
    fs::create_symlink("nowhere.jpg", ws.src() / "dangling.jpg");
    fs::create_directories(ws.src() / "loop");
    // Seen from src/loop, ".." is src itself, so a walk that follows links could go through
    // loop/back/loop/back without end.
    fs::create_directory_symlink("..", ws.src() / "loop" / "back");

    CliChild child(ws.root(), {"--json"});
    const CliOutcome run = child.wait_or_kill(60s);
    // A hung walk is stopped after 60 seconds and ends the test here, before its cut-off output is
    // parsed.
    ASSERT_FALSE(run.timed_out) << "the walk did not end";
    const JsonReport report = parse_json_output(run.out);
    // Status 1 is expected under both settings, since the dangling link is an error in each.
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;

    const fs::path copied_link = ws.dest() / "link_to_file.jpg";
    EXPECT_FALSE(fs::is_symlink(copied_link));
    EXPECT_EQ(read_file(copied_link), "the real picture");
    const ReportedResult* dangling = report.find((ws.src() / "dangling.jpg").string());
    ASSERT_NE(dangling, nullptr) << run.out;
    EXPECT_EQ(dangling->status, "error");
    EXPECT_EQ(dangling->note.rfind("stat error ", 0), 0u) << dangling->note;
    EXPECT_EQ(report.find((ws.src() / "link_to_folder" / "a.jpg").string()) != nullptr, follow);
    // A cycle is walked at most once around.
    EXPECT_LE(report.results.size(), 6u) << run.out;
}

INSTANTIATE_TEST_SUITE_P(FollowLinks, SourceLinks, ::testing::Bool());

// a.CR2 is converted to a.dng and b.jpg is copied under its own name, so one link stands in the
// way of each kind of output. A write through either link would change a file in outside.
TEST(PlantedLinks, LinksAtTargetNamesAreReplacedNeverWrittenThrough) {
    InjectedFault fault;
    Workspace ws;
    auto rng = seeded_rng();
    write_random_file(ws.src() / "a.CR2", 20'000, rng());
    write_random_file(ws.src() / "b.jpg", 20'000, rng());
    write_file(ws.root() / "outside" / "victim.dng", "someone else's file");
    write_file(ws.root() / "outside" / "victim.jpg", "someone else's picture");
    // create_symlink makes no parent folders, so dest has to exist before the links are planted.
    fs::create_directories(ws.dest());
    // Newer than the source and not empty: it must still not pass for an existing output.
    fs::create_symlink(ws.root() / "outside" / "victim.dng", ws.dest() / "a.dng");
    fs::create_symlink(ws.root() / "outside" / "victim.jpg", ws.dest() / "b.jpg");

    const CliOutcome run = run_cli(ws.root());
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(read_file(ws.root() / "outside" / "victim.dng"), "someone else's file");
    EXPECT_EQ(read_file(ws.root() / "outside" / "victim.jpg"), "someone else's picture");
    expect_everything_backed_up(ws, fault);
}

TEST(Leftovers, DeadRunsLeftoversGoLiveOnesAndLinkTargetsStay) {
    InjectedFault fault;
    Workspace ws;
    // Leftover names carry a process number. The first belongs to no process; the second is this
    // test's own, which is sure to be alive during the run.
    const std::string dead = std::to_string(unused_pid());
    const std::string live = std::to_string(::getpid());
    write_file(ws.src() / "a.jpg", "a");
    write_file(ws.src() / "sub" / "b.jpg", "b");
    // A source file that merely looks like a temporary name is the user's: never listed,
    // never removed.
    const fs::path lookalike = ws.src() / (".tessivar-tmp-" + dead + "-mine.jpg");
    write_file(lookalike, "the user's own file");

    const fs::path dest = ws.dest();
    write_file(dest / (".tessivar-tmp-" + dead + "-half"), "half a copy");
    // A staging leftover is a folder with content, so removing it takes a recursive delete.
    write_file(dest / "sub" / (".tessivar-stage-" + dead + "-conv") / "b.dng", "half a dng");
    write_file(ws.root() / "outside" / "victim.jpg", "keep me");
    write_file(ws.root() / "outside" / "folder" / "inside.jpg", "keep me too");
    fs::create_symlink(ws.root() / "outside" / "victim.jpg",
                       dest / (".tessivar-tmp-" + dead + "-link"));
    // A recursive delete that went through this link would take inside.jpg with it; only the link
    // itself may go.
    fs::create_directory_symlink(ws.root() / "outside" / "folder",
                                 dest / "sub" / (".tessivar-stage-" + dead + "-link"));
    const fs::path live_temp = dest / (".tessivar-tmp-" + live + "-busy");
    const fs::path live_stage = dest / "sub" / (".tessivar-stage-" + live + "-busy");
    write_file(live_temp, "another run is writing this");
    fs::create_directories(live_stage);

    const CliOutcome run = run_cli(ws.root(), {"--json"});
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(parse_json_output(run.out).find(lookalike.string()), nullptr) << run.out;
    EXPECT_EQ(read_file(lookalike), "the user's own file");
    EXPECT_EQ(read_file(ws.root() / "outside" / "victim.jpg"), "keep me");
    EXPECT_EQ(read_file(ws.root() / "outside" / "folder" / "inside.jpg"), "keep me too");
    EXPECT_TRUE(fs::exists(live_temp)) << "a live run's temporary file was removed";
    EXPECT_TRUE(fs::exists(live_stage)) << "a live run's staging folder was removed";
    std::vector<fs::path> left = leftover_temporaries(dest);
    // The live run's two entries are taken out by exact path, so whatever remains belongs to the
    // dead run.
    std::erase(left, live_temp);
    std::erase(left, live_stage);
    // The message is built only when the check fails, so left.front() is not reached on an empty
    // list.
    EXPECT_TRUE(left.empty()) << left.size() << " dead leftovers remain, first " << left.front();
    // The lookalike is left out by design: the walk cannot tell it from a real leftover.
    const Findings findings = check_everything_backed_up(ws, {lookalike});
    fault.files_lost(findings.lost);
}
