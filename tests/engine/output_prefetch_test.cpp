// The outputs' statuses asked ahead of the workers, on a destination whose status calls are slow
// (as on a NAS), so that the asking ahead stays on for the whole job.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/dng_engine.h"
#include "engine/fs/failing_file_system.h"
#include "engine/job/output_prefetch.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// The delay the fixture puts on status calls. Below the prefetch's own threshold the destination
// would pass for a fast one, so the assertion that follows stops the build if SLOW_ANSWER is ever
// raised to this value.
constexpr std::chrono::microseconds ROUND_TRIP{300};

static_assert(ROUND_TRIP > OutputPrefetch::SLOW_ANSWER, "the prefetch must stay on");

// The seconds count from the Unix epoch. The file clock may start elsewhere, so from_sys has to
// convert between the two.
void set_mtime(const fs::path& path, long long seconds) {
    const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(time));
}

// The order of the members matters: in_place_ is built from files_, so files_ must come before it
// and outlive it.
class SlowDestination : public ::testing::Test {
protected:
    void SetUp() override { files_.slow_down(FileCall::status, ROUND_TRIP); }

    TempDir dir_;
    FailingFileSystem files_;
    FileSystemInPlace in_place_{files_};
};

// The answer the prefetch gives for file `index` once it has asked, or nothing after a while.
std::optional<int> answer_for(OutputPrefetch& prefetch, std::size_t index, FileStatus& status) {
    // The limit turns a prefetch that never answers into a failed expectation instead of a test
    // that hangs. steady_clock is not moved when the system time is set.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        // An empty result means no answer yet, so the loop asks again. A present one is 0 for
        // success or an errno value, and it can be taken just once.
        if (auto answer = prefetch.take(index, status)) return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

TEST_F(SlowDestination, ThePrefetchHandsOutEachAnswerOnceAndOnlyForFilesItAskedAbout) {
    const fs::path folder = dir_ / "out";
    write_file(folder / "a.jpg", "abc");
    // Index 0 is a file of 3 bytes, index 1 has no target and is never asked about, and index 2
    // names a file that does not exist. ENOENT for the last is a real answer, unlike nullopt.
    const std::vector<std::optional<OutputPrefetch::Target>> targets = {
        OutputPrefetch::Target{folder.string(), "a.jpg"},
        std::nullopt,
        OutputPrefetch::Target{folder.string(), "gone.jpg"},
    };
    // The lambda reads targets by reference and stop is handed over too, so both are declared
    // before the prefetch and outlive it.
    std::atomic<bool> stop{false};
    OutputPrefetch prefetch(
        targets.size(), [&](std::size_t index) { return targets[index]; }, stop);

    FileStatus status;
    EXPECT_EQ(answer_for(prefetch, 0, status), 0);
    EXPECT_EQ(status.kind, FileKind::regular);
    EXPECT_EQ(status.size, 3);
    EXPECT_EQ(answer_for(prefetch, 2, status), ENOENT);

    // Index 1 is tried only after finish, so that its nullopt cannot just mean that the answer is
    // still on its way. Indices 0 and 2 were taken above and must give nothing a second time.
    prefetch.finish();
    EXPECT_EQ(prefetch.take(0, status), std::nullopt);
    EXPECT_EQ(prefetch.take(1, status), std::nullopt);
    EXPECT_EQ(prefetch.take(2, status), std::nullopt);
}

TEST_F(SlowDestination, AnOutputChangedSinceItWasRecordedIsNeverTakenForInPlace) {
    // change is applied to the output between the first and the second run. note is what the
    // second run must report: "already processed" for an output left alone, otherwise the note of
    // a new copy or conversion.
    struct Case {
        const char* source;
        const char* output;
        std::function<void(const fs::path& output)> change;
        const char* note;
    };
    const auto leave = [](const fs::path&) {};
    const std::vector<Case> cases = {
        {"kept.jpg", "kept.jpg", leave, "already processed"},
        {"deleted.jpg", "deleted.jpg", [](const fs::path& out) { fs::remove(out); }, "jpg"},
        {"resized.jpg", "resized.jpg",
         [](const fs::path& out) {
             // One byte replaces the copied text and the source's time is put back, so the size
             // alone gives this output away.
             write_file(out, "x");
             set_mtime(out, 1'600'000'000);
         },
         "jpg"},
        {"retimed.jpg", "retimed.jpg", [](const fs::path& out) { set_mtime(out, 1'500'000'000); },
         "jpg"},
#ifndef _WIN32
        // A link in its place, to the very bytes with the very time, is no output of ours.
        {"linked.jpg", "linked.jpg",
         [](const fs::path& out) {
             // The rename keeps size and time, so a status call that followed the link would find
             // just what was recorded.
             const fs::path aside = out.parent_path() / "aside";
             fs::rename(out, aside);
             fs::create_symlink(aside, out);
         },
         "jpg"},
#endif
        {"sub/folder_gone.jpg", "sub/folder_gone.jpg",
         [](const fs::path& out) { fs::remove_all(out.parent_path()); }, "jpg"},
        {"raw.CR2", "raw.dng", [](const fs::path& out) { fs::remove(out); }, "adobe"},
    };
    for (const Case& file : cases) {
        write_file(dir_ / "src" / file.source, std::string("bytes of ") + file.source);
        set_mtime(dir_ / "src" / file.source, 1'600'000'000);
    }
    // More files than the prefetch times before it decides whether to stay on.
    for (std::size_t i = 0; i < OutputPrefetch::TIMED_ANSWERS + 8; ++i)
        write_file(dir_ / "src" / "more" / ("f" + std::to_string(i) + ".jpg"), "jpg");
    DngEngine engine(dir_ / "config.json");
    engine.set_config(job_config(dir_.path()));
    // The first run writes and records the outputs; the changes are made afterwards, while no job
    // is running.
    run_job(engine);

    for (const Case& file : cases)
        file.change(dir_ / "dest" / file.output);
    auto rerun = by_name(results_of(run_job(engine)));
    for (const Case& file : cases) {
        SCOPED_TRACE(file.source);
        // Results are looked up by file name without its folder, so no two sources in this test
        // may share a name.
        const std::string name = fs::path(file.source).filename().string();
        EXPECT_EQ(rerun[name].note, file.note);
        // symlink_status does not follow links, so a link still standing in for linked.jpg fails
        // here even though it leads to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "dest" / file.output)));
    }
    EXPECT_EQ(rerun["f0.jpg"].note, "already processed");

    // What was written again is in place for the next run.
    auto third = by_name(results_of(run_job(engine)));
    for (const Case& file : cases) {
        SCOPED_TRACE(file.source);
        EXPECT_EQ(third[fs::path(file.source).filename().string()].note, "already processed");
    }
}

}  // namespace
