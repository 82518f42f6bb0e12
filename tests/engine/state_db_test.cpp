/*
 * Exercises StateDB, the SQLite record of processed sources and written outputs, mostly by writing
 * through it and looking at the file through a second connection. That second connection also
 * plants triggers, alters rows and holds locks, to bring about conditions StateDB would not create
 * by itself. The tests cover the table layout, overwriting and batch writes, visits by prefix,
 * failed opening, closing, and waiting on a locked file. Each test gets its own temporary folder,
 * so no rows or locks pass from one to another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <sqlite3.h>

#include "engine/state/state_db.h"
#include "support/test_support.h"

namespace tessivar {
namespace {

namespace fs = std::filesystem;

// A second, plain connection to the same file, to look at rows and hold locks.
class RawConnection {
public:
    explicit RawConnection(const fs::path& path) {
        if (sqlite3_open(path.string().c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    ~RawConnection() { sqlite3_close(db_); }
    // A copy would hold the same handle and close it a second time.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is allocated by SQLite, so it is copied before being freed and only then
            // thrown.
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }

    // Every row of the query, each column as text ("NULL" for null).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        std::vector<std::vector<std::string>> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // SQLite returns a null pointer for an SQL NULL. The text belongs to the statement
                // and lasts only until the next step, so it is copied into the row right away.
                const auto* text = sqlite3_column_text(stmt, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return out;
    }

    // Meant for queries that give one numeric value: at() throws when there is no row, and stod
    // throws on the text "NULL".
    double number(const std::string& sql) { return std::stod(rows(sql).at(0).at(0)); }

private:
    sqlite3* db_ = nullptr;
};

class StateDBTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Must stay declared after dir, as members are initialised in order of declaration and this
    // one is built from dir.
    const fs::path path = dir / "state.db";
};

TEST_F(StateDBTest, OpeningCreatesTheFileWithTheProcessedTable) {
    StateDB db(path.string());
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(db.db_path, path.string());

    RawConnection raw(path);
    // The list is exact, so any further table fails the test. Declaring the id AUTOINCREMENT would
    // do so too, since SQLite then adds its own sqlite_sequence table.
    EXPECT_EQ(
        raw.rows("SELECT type, name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
        (std::vector<std::vector<std::string>>{{"table", "outputs"}, {"table", "processed"}}));
    EXPECT_EQ(raw.rows("PRAGMA user_version"), (std::vector<std::vector<std::string>>{{"1"}}));
    // name, declared type, primary key
    EXPECT_EQ(raw.rows("SELECT name, type, pk FROM pragma_table_info('processed') ORDER BY cid"),
              (std::vector<std::vector<std::string>>{{"id", "INTEGER", "1"},
                                                     {"src", "TEXT", "0"},
                                                     {"mtime", "REAL", "0"},
                                                     {"size", "INTEGER", "0"},
                                                     {"sha1", "TEXT", "0"},
                                                     {"status", "TEXT", "0"},
                                                     {"duration", "REAL", "0"},
                                                     {"last_checked", "REAL", "0"}}));
    // The brackets are needed because UNIQUE is an SQL keyword. An INTEGER PRIMARY KEY is the
    // rowid itself and has no index of its own, so src is the only column expected here.
    const auto unique_columns = raw.rows(
        "SELECT ii.name FROM pragma_index_list('processed') AS il "
        "JOIN pragma_index_info(il.name) AS ii WHERE il.[unique] = 1");
    EXPECT_EQ(unique_columns, (std::vector<std::vector<std::string>>{{"src"}}));
}

TEST_F(StateDBTest, AnOutputIsWrittenWithItsRowAndReadBackByItsPlace) {
    StateDB db(path.string());
    StateRecord row{"/src/a.jpg", 10.5, 3, "aaa", "done", 0.1, std::nullopt, std::nullopt};
    // The same modification time appears in two units: 10.5 seconds for the row and 10'500'000'000
    // nanoseconds for the output.
    row.output = OutputRecord{"/dest", "a.jpg",        "/src/a.jpg", 10.5,      3,
                              3,       10'500'000'000, "bbb",        "written", ""};
    db.mark_many({row});
    const auto output = db.get_output("/dest", "a.jpg");
    ASSERT_TRUE(output);
    EXPECT_EQ(output->src, "/src/a.jpg");
    EXPECT_EQ(output->mtime_ns, 10'500'000'000);
    EXPECT_EQ(output->sha1, "bbb");
    EXPECT_FALSE(db.get_output("/other", "a.jpg"));

    // A verification that found it bad keeps it out of the outputs in place.
    RawConnection(path).exec("UPDATE outputs SET verify_result = 'changed'");
    int visited = 0;
    db.for_each_output_in("/dest", "/dest",
                          [&](std::string_view, const OutputPlace&, bool) { ++visited; });
    EXPECT_EQ(visited, 0);
    EXPECT_TRUE(db.get_output("/dest", "a.jpg")->found_bad());
    // Writing it again clears what the verification found.
    db.mark_many({row});
    db.for_each_output_in("/dest", "/dest",
                          [&](std::string_view, const OutputPlace&, bool) { ++visited; });
    EXPECT_EQ(visited, 1);
}

TEST_F(StateDBTest, AStateFileOfANewerLayoutIsLeftAlone) {
    // Version 7 is above the 1 that a fresh file gets. Opening must throw before it writes its own
    // version, or the number read back below would have changed.
    RawConnection(path).exec("CREATE TABLE processed (src TEXT UNIQUE); PRAGMA user_version = 7");
    EXPECT_THROW(StateDB(path.string()), StateDBError);
    EXPECT_EQ(RawConnection(path).rows("PRAGMA user_version"),
              (std::vector<std::vector<std::string>>{{"7"}}));
}

TEST_F(StateDBTest, ReopeningKeepsTheRows) {
    {
        // The inner scope destroys the first StateDB, so the rows are read back by a new
        // connection from the file.
        StateDB db(path.string());
        db.mark_processed("/src/a.cr2", 10.5, 3, "abc");
    }
    StateDB again(path.string());
    ASSERT_TRUE(again.get("/src/a.cr2").has_value());
    EXPECT_EQ(again.get("/src/a.cr2")->sha1, "abc");
}

TEST_F(StateDBTest, GetReturnsTheStoredFieldsOrNothing) {
    StateDB db(path.string());
    EXPECT_FALSE(db.get("/src/a.cr2").has_value());

    // The time has a fraction that a double holds exactly, so comparing with == is sound, and the
    // size is too large for 32 bits, so a narrower column or variable on the way would show.
    db.mark_processed("/src/a.cr2", 1700000000.25, 123456789012, "da39", "skipped", 1.5);

    const auto row = db.get("/src/a.cr2");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->mtime, 1700000000.25);
    EXPECT_EQ(row->size, 123456789012);
    EXPECT_EQ(row->sha1, "da39");
    EXPECT_EQ(row->status, "skipped");
    // Keys are matched exactly: neither another letter case nor a trailing slash finds the row.
    EXPECT_FALSE(db.get("/src/A.CR2").has_value());
    EXPECT_FALSE(db.get("/src/a.cr2/").has_value());
}

TEST_F(StateDBTest, MarkingAgainOverwritesTheRowAndKeepsItsId) {
    StateDB db(path.string());
    db.mark_processed("/src/other.jpg", 1.0, 1, "x");
    db.mark_processed("/src/a.cr2", 100.0, 10, "old", "error", 2.5);
    RawConnection raw(path);
    // The id tells an update in place from a delete followed by an insert, which would give the
    // row a new id. The unrelated row makes sure that the overwrite touches one source only.
    const std::string id_before =
        raw.rows("SELECT id FROM processed WHERE src = '/src/a.cr2'")[0][0];

    db.mark_processed("/src/a.cr2", 200.5, 20, "new", "done", 0.75);

    EXPECT_EQ(
        raw.rows("SELECT id, mtime, size, sha1, status, duration FROM processed "
                 "WHERE src = '/src/a.cr2'"),
        (std::vector<std::vector<std::string>>{{id_before, "200.5", "20", "new", "done", "0.75"}}));
    EXPECT_EQ(raw.number("SELECT count(*) FROM processed"), 2.0);
}

TEST_F(StateDBTest, DurationAndStatusDefaultsAndLastChecked) {
    StateDB db(path.string());
    // The two clock readings enclose the writes, so every last_checked must fall between them
    // without the test knowing the exact time.
    const double before = unix_time_now();
    db.mark_processed("/src/none.cr2", 1.0, 1, "", "error");
    db.mark_processed("/src/zero.cr2", 1.0, 1, "", "error", 0.0);
    db.mark_processed("/src/default_status.cr2", 1.0, 1, "");
    const double after = unix_time_now();

    RawConnection raw(path);
    // typeof shows that a duration left out is stored as the real number 0.0 and not as NULL, the
    // same as one given as 0.0.
    EXPECT_EQ(raw.rows("SELECT src, status, typeof(duration), duration FROM processed ORDER BY id"),
              (std::vector<std::vector<std::string>>{
                  {"/src/none.cr2", "error", "real", "0.0"},
                  {"/src/zero.cr2", "error", "real", "0.0"},
                  {"/src/default_status.cr2", "done", "real", "0.0"}}));
    EXPECT_GE(raw.number("SELECT min(last_checked) FROM processed"), before);
    EXPECT_LE(raw.number("SELECT max(last_checked) FROM processed"), after);
    EXPECT_EQ(raw.rows("SELECT sha1 FROM processed WHERE src = '/src/none.cr2'")[0][0], "");
}

TEST_F(StateDBTest, MarkManyWritesAllRowsOrNone) {
    StateDB db(path.string());
    db.mark_processed("/src/kept.cr2", 1.0, 1, "before");
    RawConnection raw(path);
    // The trigger refuses only the third row of the batch, after two have been accepted.
    // RAISE(ABORT) undoes just the failing statement, so the earlier two disappear only if
    // mark_many rolls back the whole transaction.
    raw.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON processed WHEN NEW.src = '/src/bad.cr2' "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");

    EXPECT_THROW(
        {
            try {
                db.mark_many(
                    {{"/src/kept.cr2", 2.0, 2, "after", "done", 0.0, std::nullopt, std::nullopt},
                     {"/src/new.cr2", 3.0, 3, "n", "done", 0.0, std::nullopt, std::nullopt},
                     {"/src/bad.cr2", 4.0, 4, "b", "done", 0.0, std::nullopt, std::nullopt}});
            } catch (const StateDBError& error) {
                EXPECT_STREQ(error.what(), "refused by test");
                // Thrown again so that the surrounding EXPECT_THROW sees it; the inner catch is
                // there only to check the message.
                throw;
            }
        },
        StateDBError);
    EXPECT_EQ(raw.rows("SELECT src, sha1 FROM processed"),
              (std::vector<std::vector<std::string>>{{"/src/kept.cr2", "before"}}));

    // The same connection must work after the failed batch, which it could not do with a
    // transaction left open. The trigger is still in place but matches neither of these rows.
    db.mark_many({{"/src/kept.cr2", 2.0, 2, "after", "done", 0.0, std::nullopt, std::nullopt},
                  {"/src/new.cr2", 3.0, 3, "n", "done", 0.0, std::nullopt, std::nullopt}});
    EXPECT_EQ(
        raw.rows("SELECT src, sha1 FROM processed ORDER BY id"),
        (std::vector<std::vector<std::string>>{{"/src/kept.cr2", "after"}, {"/src/new.cr2", "n"}}));
}

using Visited = std::vector<std::tuple<std::string, double, std::int64_t>>;

// Copies each key, since a string_view need not outlive the call that passes it, and sorts the
// result so that the tests don't depend on the order of the visit.
Visited done_under(StateDB& db, const std::string& prefix) {
    Visited visited;
    db.for_each_done_under(prefix,
                           [&visited](std::string_view key, double mtime, std::int64_t size) {
                               visited.emplace_back(std::string(key), mtime, size);
                           });
    std::sort(visited.begin(), visited.end());
    return visited;
}

TEST_F(StateDBTest, VisitsTheDoneRowsBelowAPrefix) {
    StateDB db(path.string());
    // The rows surround the prefix "/s/" closely. "/s" is shorter than it, and "/s0/x.cr2" comes
    // right after all keys that begin with it, because '0' is the byte that follows '/'. The rows
    // with status "error" and "skipped" lie below the prefix but are not done, so a visit must
    // pass them over.
    db.mark_many({{"/s/a.cr2", 1.5, 10, "h", "done", 0.0, std::nullopt, std::nullopt},
                  {"/s/sub/b.cr2", 2.5, 20, "h", "done", 0.0, std::nullopt, std::nullopt},
                  {"/s/c.cr2", 3.0, 30, "h", "error", 0.0, std::nullopt, std::nullopt},
                  {"/s/d.jpg", 4.0, 40, "h", "skipped", 0.0, std::nullopt, std::nullopt},
                  {"/s", 5.0, 50, "h", "done", 0.0, std::nullopt, std::nullopt},
                  {"/s0/x.cr2", 6.0, 60, "h", "done", 0.0, std::nullopt, std::nullopt},
                  {"/r/y.cr2", 7.0, 70, "h", "done", 0.0, std::nullopt, std::nullopt},
                  {"/s\xff/z.cr2", 8.0, 80, "h", "done", 0.0, std::nullopt, std::nullopt},
                  {"/s\xff\xff", 9.0, 90, "h", "done", 0.0, std::nullopt, std::nullopt}});

    EXPECT_EQ(done_under(db, "/s/"), (Visited{{"/s/a.cr2", 1.5, 10}, {"/s/sub/b.cr2", 2.5, 20}}));
    EXPECT_EQ(done_under(db, "/s/sub/b.cr2"), (Visited{{"/s/sub/b.cr2", 2.5, 20}}));
    EXPECT_EQ(done_under(db, "/q/"), Visited{});
    // A prefix whose last bytes are the highest a byte can hold has no key just above it.
    EXPECT_EQ(done_under(db, "/s\xff"),
              (Visited{{"/s\xff/z.cr2", 8.0, 80}, {"/s\xff\xff", 9.0, 90}}));
    EXPECT_EQ(done_under(db, "/s\xff\xff"), (Visited{{"/s\xff\xff", 9.0, 90}}));
    // An empty prefix visits nothing: it is what a source without a resolved path gives.
    EXPECT_EQ(done_under(db, ""), Visited{});
}

TEST_F(StateDBTest, AVisitThatFailsLeavesNoLockBehind) {
    StateDB db(path.string());
    db.mark_many({{"/s/a.cr2", 1.0, 1, "", "done", 0.0, std::nullopt, std::nullopt},
                  {"/s/b.cr2", 1.0, 1, "", "done", 0.0, std::nullopt, std::nullopt}});

    // The visitor throws on the first of two rows, while the query still has one to give. The
    // exception must reach the caller unchanged, and the statement must be ended on the way out.
    EXPECT_THROW(db.for_each_done_under("/s/",
                                        [](std::string_view, double, std::int64_t) {
                                            throw std::runtime_error("visitor failed");
                                        }),
                 std::runtime_error);

    RawConnection other(path);
    // With no waiting time, a lock left by the broken visit would make the delete fail at once
    // instead of being hidden by a wait.
    other.exec("PRAGMA busy_timeout = 0");
    EXPECT_NO_THROW(other.exec("DELETE FROM processed WHERE src = '/s/b.cr2'"));
    EXPECT_EQ(done_under(db, "/s/"), (Visited{{"/s/a.cr2", 1.0, 1}}));
}

TEST_F(StateDBTest, APathThatCannotBeOpenedThrows) {
    testing::write_file(dir / "not_a_db", std::string(4096, 'x'));
    // Three different failures: the parent folder is absent, the path is a folder, and the file is
    // no database. SQLite reads a file's header only when it first needs it, so the last one is
    // found only if the constructor really uses the file.
    const std::vector<fs::path> unopenable = {dir / "missing_folder" / "state.db", dir.path(),
                                              dir / "not_a_db"};
    for (const auto& bad : unopenable) {
        EXPECT_THROW(StateDB{bad.string()}, StateDBError) << bad;
    }
    // A failed opening must not create the absent parent folder either.
    EXPECT_FALSE(fs::exists(dir / "missing_folder"));
}

TEST_F(StateDBTest, AClosedConnectionRefusesWorkAndClosesOnlyOnce) {
    StateDB db(path.string());
    db.close();
    EXPECT_FALSE(db.is_open());
    // A second close must do nothing, as the destructor will still run on this object afterwards.
    db.close();
    EXPECT_THROW(db.get("/src/a.cr2"), StateDBError);
    EXPECT_THROW(db.mark_processed("/src/a.cr2", 1.0, 1, ""), StateDBError);
}

TEST_F(StateDBTest, AWriteWaitsForALockThatIsReleasedInTime) {
    StateDB db(path.string());
    RawConnection holder(path);
    holder.exec("BEGIN EXCLUSIVE");
    // The lock is let go after 300 ms, well within the time a write is willing to wait. Until the
    // join, only this thread uses the holder connection.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.exec("COMMIT");
    });

    // EXPECT_NO_THROW also makes sure that the join is reached: destroying a thread that is still
    // joinable would end the whole test program.
    EXPECT_NO_THROW(db.mark_processed("/src/a.cr2", 1.0, 1, "x"));
    release.join();
    EXPECT_TRUE(db.get("/src/a.cr2").has_value());
}

TEST_F(StateDBTest, AWriteFailsWhenTheLockIsHeldForFiveSeconds) {
    StateDB db(path.string());
    RawConnection holder(path);
    holder.exec("BEGIN EXCLUSIVE");

    const auto start = std::chrono::steady_clock::now();
    try {
        db.mark_processed("/src/a.cr2", 1.0, 1, "x");
        // ADD_FAILURE lets the test go on, so the lock is still rolled back and the later checks
        // still run.
        ADD_FAILURE() << "the write went through a held lock";
    } catch (const StateDBError& error) {
        EXPECT_STREQ(error.what(), "database is locked");
    }
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    // The bound is a little under five seconds, to leave room for how the waiting time is
    // measured. It shows that the write waited and did not fail at once.
    EXPECT_GE(waited.count(), 4.5);

    holder.exec("ROLLBACK");
    // The failed write must leave the connection usable: the same call succeeds once the lock is
    // gone.
    db.mark_processed("/src/a.cr2", 1.0, 1, "x");
    EXPECT_TRUE(db.get("/src/a.cr2").has_value());
}

}  // namespace
}  // namespace tessivar
