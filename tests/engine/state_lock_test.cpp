// One job at a time on a state file: the lock a backup or a verification takes, and how the
// engine's start and a verification refuse while another job holds it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/dng_engine.h"
#include "engine/fs/file_system.h"
#include "engine/settings/job_settings.h"
#include "engine/state/state_lock.h"
#include "engine/util/paths.h"
#include "engine/util/program_name.h"
#include "engine/verify/verify_outputs.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

std::string text_of(const fs::path& path) {
    return path_text(path);
}

// Tries to take the lock and returns the refusal's text, or an empty string if the lock was free.
// The lock taken on success is a temporary that is released at once, so asking does not keep the
// state file busy.
std::string refusal_of(const std::string& db_path, LockedJob job) {
    try {
        StateLock::take(db_path, job);
    } catch (const StateInUseError& in_use) {
        return in_use.what();
    }
    return {};
}

TEST(StateLock, ASecondJobIsRefusedAndToldWhichJobHoldsTheStateFile) {
    struct Case {
        LockedJob held_by;
        const char* phrase;
    };
    // The Italian participle agrees with the job's noun, "avviato" or "avviata", so each kind of
    // job needs its own phrase.
    const Case cases[] = {{LockedJob::Backup, "un backup avviato il "},
                          {LockedJob::Verification, "una verifica avviata il "}};
    for (const Case& c : cases) {
        TempDir dir;
        // The test doesn't create the "state" folder, so taking the lock has to.
        const std::string db = text_of(dir / "state" / "state.db");
        {
            // The lock lasts as long as this variable, up to the end of the inner block. Both
            // kinds of job are then tried against it, which gives four pairs over the two cases.
            // Holder and contender are the same process here, so the lock must also exclude within
            // one process, and the id in the message is the test's own.
            const StateLock held = StateLock::take(db, c.held_by);
            for (LockedJob second : {LockedJob::Backup, LockedJob::Verification}) {
                const std::string refusal = refusal_of(db, second);
                EXPECT_NE(refusal.find("Il file di stato " + db + " è già in uso: " + c.phrase),
                          std::string::npos)
                    << refusal;
                EXPECT_NE(refusal.find(" da " + program_name() + " (processo " +
                                       std::to_string(file_system().process_id()) + ")"),
                          std::string::npos)
                    << refusal;
            }
            // Another state file is another job's.
            EXPECT_NO_THROW(StateLock::take(text_of(dir / "other.db"), LockedJob::Backup));
        }
        // Gone with the job that held it; the file it leaves behind is no lock.
        EXPECT_TRUE(fs::exists(dir / "state" / "state.db.lock"));
        EXPECT_NO_THROW(StateLock::take(db, c.held_by));
    }
}

TEST(StateLock, ALockFileLeftByAJobThatEndedIsNoLock) {
    TempDir dir;
    const std::string db = text_of(dir / "state.db");
    // The file holds the details of a former job, but nobody has it locked. Its presence and its
    // text must not count as a lock.
    write_file(dir / "state.db.lock", "pid 2147480000\nstarted 2026-01-01 00:00:00\njob backup\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(StateLock::take(db, LockedJob::Backup));
    // Less than a second shows that the leftover file is not waited on.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // The holder's details are this job's now.
    EXPECT_NE(read_file(dir / "state.db.lock")
                  .find("pid " + std::to_string(file_system().process_id()) + "\n"),
              std::string::npos);
}

class LockedStateFile : public ::testing::Test {
protected:
    void SetUp() override {
        cfg_ = job_config(dir_.path());
        write_file(dir_ / "src" / "a.jpg", "jpeg-a");
        write_file(dir_ / "src" / "b.cr2", "raw-b");
    }

    // Must name the same state file that job_config sets, or the locks taken in these tests would
    // not stand in the engine's way.
    std::string db() const { return text_of(dir_ / "state.db"); }

    TempDir dir_;
    ConfigRecord cfg_;
};

TEST_F(LockedStateFile, StartRefusesAtOnceAndTouchesNothingThenStartsOnceItIsFree) {
    DngEngine engine(dir_ / "config.json");
    engine.set_config(cfg_);
    {
        // Held only in this block, so the same engine can start right after it.
        const StateLock other_job = StateLock::take(db(), LockedJob::Backup);
        EXPECT_FALSE(engine.start());
        EXPECT_FALSE(engine.is_running());
        EXPECT_NE(engine.start_refusal().find("è già in uso: un backup avviato il "),
                  std::string::npos)
            << engine.start_refusal();
        const std::vector<EngineEvent> events = drain(*engine.event_queue);
        // The refusal is posted as exactly one log line with the same text that start_refusal
        // gives, so a window reading the events and a caller asking directly learn the same.
        EXPECT_EQ(log_texts(events), std::vector<std::string>{engine.start_refusal()});
        EXPECT_EQ(status_texts(events), std::vector<std::string>{"Errore: file di stato in uso"});
        // Neither the destination nor the state file exists yet, which shows that the lock is
        // tried before the job creates anything.
        EXPECT_FALSE(fs::exists(dir_ / "dest"));
        EXPECT_FALSE(fs::exists(dir_ / "state.db"));
    }
    const std::vector<EngineEvent> events = run_job(engine);
    // A successful start clears the refusal left by the one before.
    EXPECT_TRUE(engine.start_refusal().empty());
    EXPECT_EQ(status_texts(events).back(), "Completato");
    EXPECT_EQ(results_of(events).size(), 2u);
    // The job held the state file until it ended, and let it go then.
    EXPECT_NO_THROW(StateLock::take(db(), LockedJob::Verification));
}

TEST_F(LockedStateFile, AJobHoldsTheStateFileWhileItRuns) {
    // Slows down the conversion of b.cr2 so that the job is still running when the lock is tried.
    // It is set before the start, as a child process takes over the environment it is launched
    // with.
    ScopedEnv slow("FAKE_DNG_SLEEP_MS", "1500");
    DngEngine engine(dir_ / "config.json");
    engine.set_config(cfg_);
    ASSERT_TRUE(engine.start());
    // The lock is taken before start returns.
    const std::string refusal = refusal_of(db(), LockedJob::Verification);
    // The refusal was fetched while the job ran; it is judged only after the job has ended.
    engine.wait_until_idle();
    EXPECT_NE(refusal.find("è già in uso: un backup avviato il "), std::string::npos) << refusal;
}

TEST_F(LockedStateFile, AVerificationRefusesWhileABackupHoldsTheStateFile) {
    DngEngine engine(dir_ / "config.json");
    engine.set_config(cfg_);
    // A complete backup comes first, so there are outputs that could be verified. The zero in
    // checked below therefore comes from the refusal and not from an empty state file.
    run_job(engine);
    const Settings settings = read_settings(engine.config);
    // Taken only after run_job, since the backup needs this lock itself.
    const StateLock backup = StateLock::take(db(), LockedJob::Backup);
    EventQueue events;
    std::atomic<bool> stop{false};
    VerifyBytes bytes;
    const VerifyReport report = verify_outputs(settings, {}, events, stop, bytes);
    EXPECT_TRUE(report.refused);
    EXPECT_EQ(report.checked, 0);
    const std::vector<EngineEvent> posted = drain(events);
    EXPECT_EQ(status_texts(posted), std::vector<std::string>{"Errore: file di stato in uso"});
}

}  // namespace
