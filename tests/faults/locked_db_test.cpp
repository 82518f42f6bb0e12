// The state database held by another program past the engine's 5-second wait: nothing is
// recorded wrongly or lost, and a job whose rows cannot be saved says so and fails.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sqlite3.h>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/json_events.h"
#include "support/workspace.h"

using namespace std::chrono_literals;
using namespace tessivar::faults;

namespace {

// Another program's connection holding an exclusive lock for as long as it lives.
class ExclusiveLock {
public:
    explicit ExclusiveLock(const std::filesystem::path& db) {
        sqlite3_open_v2(db.c_str(), &conn_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(conn_, 20000);
        held_ = sqlite3_exec(conn_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~ExclusiveLock() {
        if (held_) sqlite3_exec(conn_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(conn_);
    }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    bool held() const { return held_; }

private:
    sqlite3* conn_ = nullptr;
    bool held_ = false;
};

void write_tree(Workspace& ws) {
    auto rng = seeded_rng();
    for (int i = 0; i < 12; ++i)
        write_random_file(ws.src() / ("IMG_" + std::to_string(i) + ".CR2"), 40'000, rng());
    for (int i = 0; i < 6; ++i)
        write_random_file(ws.src() / "jpg" / ("p" + std::to_string(i) + ".jpg"), 5'000, rng());
}

}  // namespace

// A lock that outlasts the 5-second wait but not the job: the rows that met it are saved once it
// is gone, and nothing is reported twice or lost.
TEST(LockedStateDatabase, RowsThatMeetTheLockAreSavedOnceItIsGone) {
    InjectedFault fault;
    Workspace ws;
    write_tree(ws);

    CliChild run(ws.root(), {"--json"}, {{"FAKE_DNG_SLEEP_MS", "300"}});
    // Locked once the first file is done: the job has read its state by then, and meets the
    // lock with the rows of the files still in process.
    ASSERT_TRUE(run.wait_for_output(R"(["result",)", 10s)) << run.out_so_far();
    {
        ExclusiveLock lock(ws.db());
        ASSERT_TRUE(lock.held());
        std::this_thread::sleep_for(7s);
    }
    const CliOutcome locked = run.wait();
    const JsonReport report = parse_json_output(locked.out);
    EXPECT_EQ(locked.exit_status, 0) << locked.out << locked.err;
    EXPECT_EQ(report.results.size(), 18u) << "every listed file is reported once";
    EXPECT_NE(locked.err.find("database is locked"), std::string::npos) << locked.err;
    EXPECT_TRUE(state_db_intact(ws.db()));
    expect_everything_backed_up(ws, fault);
}

// A lock that outlasts the job's patience: the job ends as failed, saying how many files were
// not recorded, and the next run handles them.
TEST(LockedStateDatabase, RowsThatCannotBeSavedFailTheJobAndTheNextRunHandlesThem) {
    InjectedFault fault;
    Workspace ws;
    write_tree(ws);

    CliChild run(ws.root(), {"--json"}, {{"FAKE_DNG_SLEEP_MS", "100"}});
    // Locked once the first file is done: the job has read its state by then, and meets the
    // lock with the rows of the files still in process.
    ASSERT_TRUE(run.wait_for_output(R"(["result",)", 10s)) << run.out_so_far();
    CliOutcome locked;
    {
        ExclusiveLock lock(ws.db());
        ASSERT_TRUE(lock.held());
        locked = run.wait();
    }
    const JsonReport report = parse_json_output(locked.out);
    EXPECT_EQ(locked.exit_status, 2) << locked.out << locked.err;
    EXPECT_EQ(report.results.size(), 18u);
    EXPECT_NE(locked.out.find("Errore job: stato non salvato per "), std::string::npos)
        << locked.out;
    EXPECT_NE(locked.out.find(R"(["status","Errore"])"), std::string::npos) << locked.out;
    EXPECT_TRUE(state_db_intact(ws.db()));
    const Findings after_lock = check_done_rows_complete(ws);
    EXPECT_TRUE(after_lock.ok()) << after_lock.text();

    const CliOutcome next = run_cli(ws.root());
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    expect_everything_backed_up(ws, fault);
}
