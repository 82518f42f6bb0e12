// Source files that change under the runner's feet or are unusual in size.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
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

TEST(OddFiles, FileVanishingBeforeItsTurnIsAnErrorAndGoneNextRun) {
    InjectedFault fault;
    Workspace ws(ConfigRecord{{"workers", 1}});
    auto rng = seeded_rng();
    // The walk lists a folder's own files before its subfolders, and one worker takes them in
    // that order: the slow conversion gives the test time to remove the later file.
    write_random_file(ws.src() / "first.CR2", 10'000, rng());
    write_random_file(ws.src() / "later" / "victim.jpg", 10'000, rng());
    write_random_file(ws.src() / "later" / "stays.jpg", 10'000, rng());

    // The 1.5 s conversion of first.CR2 is the window for the removal below; a much shorter sleep
    // could let the worker reach victim.jpg first.
    CliChild run(ws.root(), {"--json"}, {{"FAKE_DNG_SLEEP_MS", "1500"}});
    // The 3 counts first.CR2, victim.jpg and stays.jpg. Waiting for it means victim.jpg has
    // already been listed; removed earlier, it would not be part of the job and no error would be
    // reported.
    ASSERT_TRUE(run.wait_for_output("File trovati: 3", 10s)) << run.out_so_far();
    fs::remove(ws.src() / "later" / "victim.jpg");
    const CliOutcome first = run.wait();
    const JsonReport report = parse_json_output(first.out);
    EXPECT_EQ(first.exit_status, 1) << first.out << first.err;
    const ReportedResult* victim = report.find((ws.src() / "later" / "victim.jpg").string());
    ASSERT_NE(victim, nullptr) << first.out;
    EXPECT_EQ(victim->status, "error");
    // rfind with position 0 looks only at the start, so this is a prefix test and the text after
    // it may vary.
    EXPECT_EQ(victim->note.rfind("stat error ", 0), 0u) << victim->note;

    // The removed file is no longer in the source, so its earlier error must not make this run
    // fail.
    const CliOutcome next = run_cli(ws.root());
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    expect_everything_backed_up(ws, fault);
}

TEST(OddFiles, FileGrowingWhileCopiedIsCompleteAfterTheNextRun) {
    InjectedFault fault;
    Workspace ws(ConfigRecord{{"workers", 1}, {"copy_other_media", true}});
    auto rng = seeded_rng();
    const fs::path growing = ws.src() / "recording.mov";
    write_random_file(growing, 48 << 20, rng());
    write_random_file(ws.src() / "still.CR2", 50'000, rng());

    std::atomic<bool> stop{false};
    CliChild run(ws.root(), {"--json"});
    std::thread writer([&] {
        const int fd = ::open(growing.c_str(), O_WRONLY | O_APPEND);
        std::string chunk(64 << 10, 'g');
        // At most 300 chunks of 64 KiB are appended, 18.75 MiB on top of the first 48 MiB, over at
        // least 600 ms. The flag ends the loop sooner when the run is over.
        for (int i = 0; i < 300 && !stop; ++i) {
            chunk[0] = static_cast<char>(i);
            [[maybe_unused]] const ssize_t n = ::write(fd, chunk.data(), chunk.size());
            std::this_thread::sleep_for(2ms);
        }
        ::close(fd);
    });
    const CliOutcome first = run.wait();
    // The flag is set only after the run has ended, and the join comes before the checks, so the
    // source no longer changes while they look at it.
    stop = true;
    writer.join();
    // Both are accepted because the test does not control how the appends fall against the copy.
    // What must hold either way is checked next.
    EXPECT_TRUE(first.exit_status == 0 || first.exit_status == 1) << first.out << first.err;
    EXPECT_TRUE(parse_json_output(first.out).all_valid);
    EXPECT_TRUE(leftover_temporaries(ws.dest()).empty());
    EXPECT_TRUE(check_done_rows_complete(ws).ok()) << check_done_rows_complete(ws).text();

    // The file has stopped growing: the next run must leave a complete copy.
    const CliOutcome next = run_cli(ws.root());
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    expect_everything_backed_up(ws, fault);
}

TEST(OddFiles, ZeroByteFilesAreBackedUpOfEveryKind) {
    InjectedFault fault;
    Workspace ws(ConfigRecord{{"copy_other_media", true}, {"copy_xmp_acr", true}});
    for (const char* name : {"empty.jpg", "empty.CR2", "empty.mov", "empty.xmp"})
        tessivar::testing::write_file(ws.src() / name, "");

    // The second run meets files the first has already backed up and must succeed too, so an empty
    // output may not be taken for a failed one.
    for (int run_number = 1; run_number <= 2; ++run_number) {
        const CliOutcome run = run_cli(ws.root());
        EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    }
    expect_everything_backed_up(ws, fault);
}

TEST(OddFiles, SparseFileOverFourGibibytesIsCopiedWhole) {
    if (quick_mode()) GTEST_SKIP() << "quick mode leaves out the 4.5 GiB copy";
    const fs::space_info space = fs::space(fs::temp_directory_path());
    // If neither file stays sparse, the source and its copy take 4.5 GiB each, 9 GiB together,
    // which leaves 3 GiB to spare.
    if (space.available < (12ull << 30))
        GTEST_SKIP() << "needs 12 GiB free in " << fs::temp_directory_path();
    InjectedFault fault;
    Workspace ws(ConfigRecord{{"copy_other_media", true}});
    const fs::path big = ws.src() / "timelapse.mov";
    {
        std::ofstream out(big, std::ios::binary);
        out << "start of the clip";
        // Seeking past the end leaves a hole, and the tail text starts at byte 4,831,838,208, more
        // than 32 bits can count, so a copy with a 32-bit size would lose it. The ll keeps the
        // shift from overflowing int.
        out.seekp((4ll << 30) + (512 << 20));
        out << "end of the clip, past 4 GiB";
    }

    const CliOutcome run = run_cli(ws.root());
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    expect_everything_backed_up(ws, fault);
}

// A named pipe under a picture's name would block a reader forever: it must fail at once.
TEST(OddFiles, NamedPipesUnderPictureNamesFailWithoutHanging) {
    InjectedFault fault;
    Workspace ws;
    tessivar::testing::write_file(ws.src() / "real.jpg", "picture");
    for (const char* name : {"pipe.jpg", "pipe.CR2"})
        ASSERT_EQ(::mkfifo((ws.src() / name).c_str(), 0644), 0);

    CliChild child(ws.root(), {"--json"});
    // A time limit in place of a plain wait keeps a blocked runner from hanging the test program
    // as well.
    const CliOutcome run = child.wait_or_kill(60s);
    ASSERT_FALSE(run.timed_out) << "the runner hung on a named pipe";
    const JsonReport report = parse_json_output(run.out);
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    for (const char* name : {"pipe.jpg", "pipe.CR2"}) {
        const ReportedResult* pipe = report.find((ws.src() / name).string());
        ASSERT_NE(pipe, nullptr) << run.out;
        EXPECT_EQ(pipe->status, "error");
        EXPECT_FALSE(fs::exists(ws.dest() / name));
    }
    expect_everything_backed_up(ws, fault);
}
