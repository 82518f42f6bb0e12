// Verification and the manifest through the engine's face: on its job thread, one job at a time,
// with the job's overrides, on real folders and a real state file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "engine/dng_engine.h"
#include "engine/fs/failing_file_system.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// Every test starts after a completed job over two JPEGs, so the state already holds two recorded
// outputs to verify.
class EngineVerify : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir_ / "src" / "a.jpg", "jpeg a");
        write_file(dir_ / "src" / "sub" / "b.jpg", "jpeg b");
        engine_.set_config(job_config(dir_.path()));
        run_job(engine_);
    }

    // Waits for idle before draining, since events posted by a job still running would be missed.
    std::vector<EngineEvent> finish() {
        engine_.wait_until_idle();
        return drain(*engine_.event_queue);
    }
    std::string dest() const { return (dir_ / "dest").string(); }

    // Declared before engine_, whose initializer uses it; destruction runs in reverse, so the
    // folder outlives the engine.
    TempDir dir_;
    DngEngine engine_{dir_ / "config.json"};
};

TEST_F(EngineVerify, PostsTheRunnersEventsAndWritesTheManifest) {
    ASSERT_TRUE(engine_.start_verify({}));
    const auto events = finish();

    // Three events open the job, two files account for the four at indexes 3 to 6, and three close
    // it. Those four are not checked by position, only through results_of.
    ASSERT_EQ(events.size(), 10u);
    EXPECT_EQ(events[0], EngineEvent::log("Verifica avviata: " + dest()));
    EXPECT_EQ(events[1], EngineEvent::progress(0, 2));
    EXPECT_EQ(events[2], EngineEvent::log("Output registrati: 2"));
    for (const FileResult& result : results_of(events))
        EXPECT_EQ(result.status, FileOutcome::Ok) << result.src;
    EXPECT_EQ(events[7], EngineEvent::log("Verifica: controllati=2 ok=2 mancanti=0 modificati=0 "
                                          "illeggibili=0; non verificati=0"));
    EXPECT_EQ(events[8], EngineEvent::status(JobEnd::Completed));
    EXPECT_EQ(events[9], EngineEvent::log("Engine terminato."));

    const fs::path manifest = dir_ / "out.sha1";
    ASSERT_TRUE(engine_.start_manifest(manifest.string()));
    EXPECT_EQ(status_texts(finish()), std::vector<std::string>{"Completato"});
    const std::string lines = read_file(manifest);
    // A line is 40 digest characters, two spaces, the path and a newline. Here that makes 2 * 42 +
    // 6 + 10 = 100 characters.
    ASSERT_EQ(lines.size(), 2 * (40 + 2) + std::string("a.jpg\nsub/b.jpg\n").size()) << lines;
    EXPECT_EQ(lines.substr(40, 8), "  a.jpg\n") << lines;
    // The second path starts after the first line (40 + 8) and the second digest (40), at offset
    // 88, and runs to the end.
    EXPECT_EQ(lines.substr(40 + 8 + 40), "  sub/b.jpg\n") << lines;
}

TEST_F(EngineVerify, TheOverridesHoldForTheJobOnlyAndAreNotWritten) {
    const std::string stored = read_file(dir_ / "config.json");
    JobOverrides elsewhere;
    elsewhere.settings["dest"] = (dir_ / "src").string();  // nothing was written there

    ASSERT_TRUE(engine_.start_verify({}, elsewhere));
    const auto refused = finish();
    ASSERT_TRUE(engine_.start_manifest((dir_ / "m.sha1").string(), elsewhere));
    const auto not_written = finish();

    EXPECT_EQ(status_texts(refused), std::vector<std::string>{"Errore: nessun output registrato"});
    EXPECT_EQ(status_texts(not_written),
              std::vector<std::string>{"Errore: nessun output registrato"});
    EXPECT_FALSE(fs::exists(dir_ / "m.sha1"));
    EXPECT_EQ(read_file(dir_ / "config.json"), stored);
}

TEST_F(EngineVerify, OneJobAtATimeAndStopEndsAVerification) {
    // More outputs than one worker takes ahead of its checks.
    for (int i = 0; i < 10; ++i)
        write_file(dir_ / "src" / ("more" + std::to_string(i) + ".jpg"), std::to_string(i));
    // Runs before the slow file system is put in place, so that only the verification pays for the
    // delay.
    run_job(engine_);
    FailingFileSystem files;
    // At 200 ms a read with one worker, the verification is still busy while the three starts
    // below are refused and the stop arrives.
    files.slow_down(FileCall::read, std::chrono::milliseconds(200));
    FileSystemInPlace slow(files);
    ASSERT_TRUE(engine_.start_verify({}, JobOverrides{ConfigRecord{{"workers", 1}}, std::nullopt}));

    EXPECT_FALSE(engine_.start());
    EXPECT_FALSE(engine_.start_verify({}));
    EXPECT_FALSE(engine_.start_manifest((dir_ / "m.sha1").string()));
    engine_.stop();
    // Has to come before slow and files go out of scope, because the job thread reads through them
    // until it is idle.
    const auto events = finish();

    const auto logs = log_texts(events);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "Engine già in esecuzione"), 3);
    EXPECT_EQ(status_texts(events), std::vector<std::string>{"Interrotto"});
    EXPECT_FALSE(fs::exists(dir_ / "m.sha1"));
}

}  // namespace
