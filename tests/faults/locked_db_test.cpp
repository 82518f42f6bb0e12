// The state database held by another program past the engine's 5-second wait: the files that
// meet the lock end as "error" results, the job goes on, nothing is recorded wrongly, and the
// next run handles them.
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

}  // namespace

TEST(LockedStateDatabase, FilesMeetingTheLockFailAndTheNextRunHandlesThem) {
    InjectedFault fault;
    Workspace ws;
    auto rng = seeded_rng();
    for (int i = 0; i < 12; ++i)
        write_random_file(ws.src() / ("IMG_" + std::to_string(i) + ".CR2"), 40'000, rng());
    for (int i = 0; i < 6; ++i)
        write_random_file(ws.src() / "jpg" / ("p" + std::to_string(i) + ".jpg"), 5'000, rng());

    CliChild run(ws.root(), {"--json"}, {{"FAKE_DNG_SLEEP_MS", "300"}});
    ASSERT_TRUE(run.wait_for_output("File trovati", 10s)) << run.out_so_far();
    {
        ExclusiveLock lock(ws.db());
        ASSERT_TRUE(lock.held());
        std::this_thread::sleep_for(7s);
    }
    const CliOutcome locked = run.wait();
    const JsonReport report = parse_json_output(locked.out);
    EXPECT_EQ(locked.exit_status, 1) << locked.out << locked.err;
    std::size_t lock_errors = 0;
    for (const auto& result : report.results) {
        if (result.status == "error") {
            EXPECT_NE(result.note.find("locked"), std::string::npos) << result.note;
            ++lock_errors;
        }
    }
    EXPECT_GT(lock_errors, 0u) << locked.out;
    EXPECT_EQ(report.results.size(), 18u) << "every listed file is reported";
    EXPECT_TRUE(state_db_intact(ws.db()));
    const Findings after_lock = check_done_rows_complete(ws);
    EXPECT_TRUE(after_lock.ok()) << after_lock.text();

    const CliOutcome next = run_cli(ws.root());
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    const Findings findings = check_everything_backed_up(ws);
    EXPECT_TRUE(findings.ok()) << findings.text();
    fault.files_lost(findings.lost);
}
