/*
 * Keeps the engine's record of processed sources and their outputs in one SQLite file. Opening
 * sets up the connection, brings the tables to the current layout and prepares four statements
 * that the single-row reads and the writes reuse until `close`; the two scans prepare and finalize
 * their own. Every row is written through `mark_many`, which wraps a group in one transaction. All
 * methods share one connection opened without SQLite's mutex, so two threads must not use the same
 * object at once. After `close`, the public reads and writes throw.
 */
#include "engine/state/state_db.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <sqlite3.h>

#include "engine/state/full_sync.h"

namespace tessivar {

namespace {

// Milliseconds a statement waits on another connection's lock before it fails as busy.
constexpr int LOCK_WAIT_MS = 5000;

// `UNIQUE` on `src` is what `UPSERT_ROW` names as its conflict target; without it that statement
// would not prepare. An existing table is left as it is, so a new column here would not reach old
// files.
constexpr const char* CREATE_TABLE =
    "CREATE TABLE IF NOT EXISTS processed ("
    "id INTEGER PRIMARY KEY, "
    "src TEXT UNIQUE, "
    "mtime REAL, "
    "size INTEGER, "
    "sha1 TEXT, "
    "status TEXT, "
    "duration REAL, "
    "last_checked REAL)";

// The pair (`dest_root`, `path`) identifies an output: `UPSERT_OUTPUT` relies on it as conflict
// target, and one source may have rows under several roots.
constexpr const char* CREATE_OUTPUTS_TABLE =
    "CREATE TABLE IF NOT EXISTS outputs ("
    "id INTEGER PRIMARY KEY, "
    "dest_root TEXT NOT NULL, "
    "path TEXT NOT NULL, "
    "src TEXT NOT NULL, "
    "source_mtime REAL, "
    "source_size INTEGER, "
    "size INTEGER, "
    "mtime_ns INTEGER, "
    "sha1 TEXT, "
    "origin TEXT, "
    "recorded_at REAL, "
    "verified_at REAL, "
    "verify_result TEXT, "
    "UNIQUE (dest_root, path))";

// `get_output` reads these columns by position, 0 to 7, so a change in their order must be made
// there too.
constexpr const char* SELECT_OUTPUT =
    "SELECT src, source_mtime, source_size, size, mtime_ns, sha1, origin, verify_result "
    "FROM outputs "
    "WHERE dest_root = ? AND path = ?";

// A rewritten output has not been verified yet.
constexpr const char* UPSERT_OUTPUT =
    "INSERT INTO outputs (dest_root, path, src, source_mtime, source_size, size, mtime_ns, sha1, "
    "origin, recorded_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(dest_root, path) DO UPDATE SET src = excluded.src, "
    "source_mtime = excluded.source_mtime, source_size = excluded.source_size, "
    "size = excluded.size, mtime_ns = excluded.mtime_ns, sha1 = excluded.sha1, "
    "origin = excluded.origin, recorded_at = excluded.recorded_at, verified_at = NULL, "
    "verify_result = NULL";

// ?2 names a second root read in the same scan (or repeats the first); the last column says
// whether a row is that second root's.
constexpr const char* SELECT_OUTPUTS_IN_PLACE =
    "SELECT src, path, source_mtime, source_size, size, mtime_ns, dest_root <> ?1 "
    "FROM outputs NOT INDEXED "
    "WHERE (dest_root = ?1 OR dest_root = ?2) AND (verify_result IS NULL OR verify_result = 'ok')";

constexpr const char* SELECT_ROW = "SELECT mtime, size, sha1, status FROM processed WHERE src = ?";

// A conflict updates the row in place, so it keeps its `id`, and every other column takes the new
// value.
constexpr const char* UPSERT_ROW =
    "INSERT INTO processed (src, mtime, size, sha1, status, duration, last_checked) "
    "VALUES (?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(src) DO UPDATE SET mtime = excluded.mtime, size = excluded.size, "
    "sha1 = excluded.sha1, status = excluded.status, duration = excluded.duration, "
    "last_checked = excluded.last_checked";

// Keys that start with ?1 lie at or above it and below ?2, the text just above them all. One plain
// scan of the table costs less than walking the key's index and fetching every row it finds.
constexpr const char* SELECT_DONE_IN_RANGE =
    "SELECT src, mtime, size FROM processed NOT INDEXED "
    "WHERE src >= ?1 AND src < ?2 AND status = 'done'";
// For a prefix that has no end, one made of 0xFF bytes alone: every key at or above it starts with
// it.
constexpr const char* SELECT_DONE_FROM =
    "SELECT src, mtime, size FROM processed NOT INDEXED WHERE src >= ?1 AND status = 'done'";

// The smallest text above every text that starts with `prefix`: its last byte raised by one, once
// trailing bytes that cannot be raised are dropped. Nothing when every byte is at its highest.
std::optional<std::string> prefix_end(std::string prefix) {
    // Bytes 61 FF FF become 61 here and 62 below: every text starting with 61 FF FF sorts under
    // 62.
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF)
        prefix.pop_back();
    if (prefix.empty()) return std::nullopt;
    // The unsigned cast keeps bytes above 0x7F from being raised as negative numbers, and 0xFF is
    // already gone, so nothing wraps. "/a/" gives "/a0", since '0' follows '/'.
    prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

// Lets a `unique_ptr` own a statement prepared for a single call, so that an exception finalizes
// it too.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// Resets a statement on every path out of a scope, so no read lock outlives its use.
class StatementUse {
public:
    // Borrows the statement; `StateDB` still owns it and finalizes it in `close`.
    explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
    // A reset alone keeps the bindings, which point into the caller's strings. Clearing them stops
    // a statement that lives on from holding pointers to text that is soon gone. An error thrown
    // by `fail` has already copied its message by the time this runs.
    ~StatementUse() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* stmt_;
};

// NULL reads as an empty string. The text is fetched before its byte count, so the count is that
// of the UTF-8 form, and text with a zero byte inside is kept whole.
std::string column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

}  // namespace

// Mixes the path in as 8-byte words, then a zero-padded tail, then scrambles the result once more.
// A 20-byte path takes two full words, at 0 and 8, and a tail of 4 bytes. Two paths can share a
// value, so equality is strong evidence and not proof.
std::uint64_t output_path_check(std::string_view path) {
    // Eight bytes a step: a re-run checks every key and output path it reads, and hashing a
    // long path byte by byte cost more than the rest of its row. Kept in memory only, so the
    // mixing may change from one version to the next.
    constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ULL;
    // The length goes into the seed because the tail is padded with zeros: without it, a path and
    // the same path with a zero byte added could hash alike.
    std::uint64_t hash = 0x243F6A8885A308D3ULL ^ path.size();
    const auto mix = [&hash](std::uint64_t word) {
        // The multiplication carries differences towards the high bits; the shift brings them back
        // down so that the next word meets them.
        hash = (hash ^ word) * MULTIPLIER;
        hash ^= hash >> 29;
    };
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= path.size(); at += sizeof(std::uint64_t)) {
        // Copied out rather than read through a cast pointer, since the path's bytes need not be
        // aligned for a 64-bit read.
        std::uint64_t word;
        std::memcpy(&word, path.data() + at, sizeof word);
        mix(word);
    }
    std::uint64_t tail = 0;
    if (at < path.size()) std::memcpy(&tail, path.data() + at, path.size() - at);
    mix(tail);
    hash *= 0xBF58476D1CE4E5B9ULL;
    return hash ^ (hash >> 31);
}

// Seconds since the epoch with their fraction, from the wall clock, so a later call can return
// less if the clock is set back.
double unix_time_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// When `_open` throws, the destructor does not run, which is why `_open` cleans up after itself.
StateDB::StateDB(std::string path) : db_path(std::move(path)) {
    _open();
}

StateDB::~StateDB() {
    close();
}

// Takes the text of the connection's latest error, so it must be called right after the failing
// call, before another one replaces that error. Without a connection, SQLite could not even
// allocate one.
void StateDB::fail(const char* what) const {
    std::string message = conn_ ? sqlite3_errmsg(conn_) : "out of memory";
    (void)what;
    throw StateDBError(message);
}

void StateDB::_open() {
    // SQLite usually hands back a connection even when opening fails: it carries the error text
    // and still has to be closed, hence the check inside the `try`.
    const int rc =
        sqlite3_open_v2(db_path.c_str(), &conn_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    try {
        if (rc != SQLITE_OK) fail("open");
        // Set before the first statement that can meet a lock, so creating and upgrading the
        // tables wait as well.
        sqlite3_busy_timeout(conn_, LOCK_WAIT_MS);
        ask_for_full_syncs(conn_);
        if (sqlite3_exec(conn_, CREATE_TABLE, nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail("create table");
        }
        // Must come before the statements are prepared: SQLite resolves table names at that point,
        // and `outputs` may not exist until the upgrade has run.
        ensure_schema();
        const auto prepare = [this](const char* sql, sqlite3_stmt** stmt) {
            // The persistent flag tells SQLite that the statement will be kept and reused for
            // long.
            if (sqlite3_prepare_v3(conn_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) !=
                SQLITE_OK)
                fail("prepare");
        };
        prepare(SELECT_ROW, &select_);
        prepare(UPSERT_ROW, &upsert_);
        prepare(SELECT_OUTPUT, &select_output_);
        prepare(UPSERT_OUTPUT, &upsert_output_);
    } catch (...) {
        // Releases the connection and whichever statements were already prepared; the others are
        // still null.
        close();
        throw;
    }
}

// A new file answers 0, SQLite's default, and so takes the same upgrade path as a file with the
// `processed` table alone.
int StateDB::schema_version() {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(conn_, "PRAGMA user_version", -1, &raw, nullptr) != SQLITE_OK)
        fail("prepare");
    const std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt(raw);
    if (sqlite3_step(raw) != SQLITE_ROW) fail("user_version");
    return sqlite3_column_int(raw, 0);
}

// A state file of an earlier layout gains what it lacks; one of a later layout is left alone,
// since this version cannot know what its rows mean.
void StateDB::ensure_schema() {
    const int version = schema_version();
    if (version == STATE_SCHEMA_VERSION) return;
    if (version > STATE_SCHEMA_VERSION) {
        throw StateDBError("state file written by a newer version of Tessivar (layout " +
                           std::to_string(version) + ")");
    }
    // Two processes may both have read the old version. The second waits here for the write lock,
    // then repeats the upgrade without effect, as the table exists and the version is the same.
    if (sqlite3_exec(conn_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("begin");
    // The version is set in the same transaction that makes the table, so a file that says 1 has
    // `outputs`; an interrupted upgrade leaves 0 and is done again at the next opening.
    const std::string upgrade = std::string(CREATE_OUTPUTS_TABLE) +
                                "; PRAGMA user_version = " + std::to_string(STATE_SCHEMA_VERSION) +
                                "; COMMIT";
    if (sqlite3_exec(conn_, upgrade.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The message is copied before the rollback, which would replace the connection's last
        // error.
        const StateDBError failure(sqlite3_errmsg(conn_));
        sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw failure;
    }
}

// Returns the row whatever its status, or nothing when `src` has none. It reads `processed` alone,
// so `output` and `second_output` stay empty.
std::optional<StateRow> StateDB::get(const std::string& src) {
    if (!conn_) throw StateDBError("Cannot operate on a closed database.");
    StatementUse use(select_);
    // `src` outlives the use of the statement, so SQLite is told not to copy it.
    sqlite3_bind_text(select_, 1, src.data(), static_cast<int>(src.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(select_);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) fail("select");
    StateRow row;
    row.mtime = sqlite3_column_double(select_, 0);
    row.size = sqlite3_column_int64(select_, 1);
    row.sha1 = column_text(select_, 2);
    row.status = column_text(select_, 3);
    return row;
}

// Also returns an output that a verification found bad; the caller has to ask `found_bad`.
std::optional<OutputRecord> StateDB::get_output(const std::string& dest_root,
                                                const std::string& path) {
    if (!conn_) throw StateDBError("Cannot operate on a closed database.");
    StatementUse use(select_output_);
    sqlite3_bind_text(select_output_, 1, dest_root.data(), static_cast<int>(dest_root.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(select_output_, 2, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(select_output_);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) fail("select output");
    OutputRecord output;
    output.dest_root = dest_root;
    output.path = path;
    output.src = column_text(select_output_, 0);
    output.source_mtime = sqlite3_column_double(select_output_, 1);
    output.source_size = sqlite3_column_int64(select_output_, 2);
    output.size = sqlite3_column_int64(select_output_, 3);
    output.mtime_ns = sqlite3_column_int64(select_output_, 4);
    output.sha1 = column_text(select_output_, 5);
    output.origin = column_text(select_output_, 6);
    // NULL becomes empty, which `OutputRecord` takes as never verified.
    output.verify_result = column_text(select_output_, 7);
    return output;
}

// Runs inside the transaction of `mark_many` and neither opens one nor checks the connection. The
// record's `verify_result` is not bound: writing an output clears what was known of the old one.
void StateDB::upsert_output(const OutputRecord& output, double now) {
    StatementUse use(upsert_output_);
    sqlite3_stmt* stmt = upsert_output_;
    const auto bind_text = [stmt](int index, const std::string& text) {
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    };
    bind_text(1, output.dest_root);
    bind_text(2, output.path);
    bind_text(3, output.src);
    sqlite3_bind_double(stmt, 4, output.source_mtime);
    sqlite3_bind_int64(stmt, 5, output.source_size);
    sqlite3_bind_int64(stmt, 6, output.size);
    sqlite3_bind_int64(stmt, 7, output.mtime_ns);
    bind_text(8, output.sha1);
    bind_text(9, output.origin);
    sqlite3_bind_double(stmt, 10, now);
    if (sqlite3_step(stmt) != SQLITE_DONE) fail("upsert output");
}

// Like `upsert_output`, it counts on the transaction of `mark_many`. The statement returns no
// rows, so `SQLITE_DONE` is its one successful result.
void StateDB::upsert(const StateRecord& record, double now) {
    StatementUse use(upsert_);
    sqlite3_bind_text(upsert_, 1, record.src.data(), static_cast<int>(record.src.size()),
                      SQLITE_STATIC);
    sqlite3_bind_double(upsert_, 2, record.mtime);
    sqlite3_bind_int64(upsert_, 3, record.size);
    sqlite3_bind_text(upsert_, 4, record.sha1.data(), static_cast<int>(record.sha1.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(upsert_, 5, record.status.data(), static_cast<int>(record.status.size()),
                      SQLITE_STATIC);
    sqlite3_bind_double(upsert_, 6, record.duration);
    sqlite3_bind_double(upsert_, 7, now);
    if (sqlite3_step(upsert_) != SQLITE_DONE) fail("upsert");
}

// A group of one, without outputs: rows already in `outputs` for this source stay untouched. A
// missing duration is stored as 0, not as NULL.
void StateDB::mark_processed(const std::string& src, double mtime, std::int64_t size,
                             const std::string& sha1, const std::string& status,
                             std::optional<double> duration) {
    mark_many({StateRecord{src, mtime, size, sha1, status, duration.value_or(0.0), std::nullopt,
                           std::nullopt}});
}

void StateDB::mark_many(const std::vector<StateRecord>& records) {
    if (!conn_) throw StateDBError("Cannot operate on a closed database.");
    // Nothing to write, so the write lock is not taken.
    if (records.empty()) return;
    // IMMEDIATE takes the write lock up front, so the busy wait covers it instead of failing
    // half way through the group.
    if (sqlite3_exec(conn_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("begin");
    }
    try {
        // One time for the whole group, so its rows and their outputs carry the same stamp.
        const double now = unix_time_now();
        // Rows are written in order, so when a key comes twice in the group the later record wins.
        for (const auto& record : records) {
            upsert(record, now);
            if (record.output) upsert_output(*record.output, now);
            if (record.second_output) upsert_output(*record.second_output, now);
        }
        // A failed commit, for instance on a full disk, throws into the rollback below like any
        // failed row.
        if (sqlite3_exec(conn_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("commit");
    } catch (...) {
        // Its own result is ignored so that the caller gets the first error. Without it the
        // connection could stay inside the transaction and the next `BEGIN` would fail.
        sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// The prefix is compared as bytes, not as a folder: "/photos" also matches "/photos2/x", so a
// caller who means a folder must end it with the separator. The view given to `visit` points into
// SQLite's row and is good only during that call.
void StateDB::for_each_done_under(
    const std::string& prefix,
    const std::function<void(std::string_view, double, std::int64_t)>& visit) {
    if (!conn_) throw StateDBError("Cannot operate on a closed database.");
    if (prefix.empty()) return;
    // Must outlive the statement, which is bound to its bytes without a copy; declared first, it
    // is destroyed last.
    const std::optional<std::string> end = prefix_end(prefix);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(conn_, end ? SELECT_DONE_IN_RANGE : SELECT_DONE_FROM, -1, &raw,
                           nullptr) != SQLITE_OK) {
        fail("prepare");
    }
    // Finalized on every way out, a failing visitor included: a statement left open would keep
    // its read lock, and every other connection's writes would wait on it.
    const std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt(raw);
    sqlite3_bind_text(raw, 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_STATIC);
    if (end) sqlite3_bind_text(raw, 2, end->data(), static_cast<int>(end->size()), SQLITE_STATIC);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        const auto length = static_cast<std::size_t>(sqlite3_column_bytes(raw, 0));
        visit(std::string_view(key ? key : "", key ? length : 0), sqlite3_column_double(raw, 1),
              sqlite3_column_int64(raw, 2));
    }
    // Rows read before the error have already been visited, so a caller that gets this exception
    // holds a partial result.
    if (rc != SQLITE_DONE) fail("select");
}

// Calls `visit` once per output, so a source with an output in each root comes up twice, in no set
// order. When both roots are the same, each row still comes once, with the flag false. The key's
// view ends with the call; `OutputPlace` holds plain numbers and can be kept.
void StateDB::for_each_output_in(
    const std::string& dest_root, const std::string& second_root,
    const std::function<void(std::string_view, const OutputPlace&, bool)>& visit) {
    if (!conn_) throw StateDBError("Cannot operate on a closed database.");
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(conn_, SELECT_OUTPUTS_IN_PLACE, -1, &raw, nullptr) != SQLITE_OK)
        fail("prepare");
    const std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt(raw);
    sqlite3_bind_text(raw, 1, dest_root.data(), static_cast<int>(dest_root.size()), SQLITE_STATIC);
    sqlite3_bind_text(raw, 2, second_root.data(), static_cast<int>(second_root.size()),
                      SQLITE_STATIC);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        const auto key_length = static_cast<std::size_t>(sqlite3_column_bytes(raw, 0));
        const auto* path = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
        const auto path_length = static_cast<std::size_t>(sqlite3_column_bytes(raw, 1));
        OutputPlace place;
        // The path is hashed straight from SQLite's buffer, so no string is made for each row.
        place.path_check =
            output_path_check(std::string_view(path ? path : "", path ? path_length : 0));
        place.source_mtime = sqlite3_column_double(raw, 2);
        place.source_size = sqlite3_column_int64(raw, 3);
        place.size = sqlite3_column_int64(raw, 4);
        place.mtime_ns = sqlite3_column_int64(raw, 5);
        visit(std::string_view(key ? key : "", key ? key_length : 0), place,
              sqlite3_column_int(raw, 6) != 0);
    }
    if (rc != SQLITE_DONE) fail("select outputs");
}

// Statements go first, since a connection closed with statements still open lingers until the last
// is finalized. Every pointer is set to null, so a second call, such as the destructor's after an
// explicit `close`, does nothing.
void StateDB::close() {
    for (sqlite3_stmt** stmt : {&select_, &upsert_, &select_output_, &upsert_output_}) {
        if (*stmt) sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    if (conn_) sqlite3_close_v2(conn_);
    conn_ = nullptr;
}

}  // namespace tessivar
