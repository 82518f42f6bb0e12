#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tessivar {

// A failure of the state database ("database is locked", "unable to open database file", ...).
class StateDBError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The version of the state file's layout, kept in `PRAGMA user_version`. 0: the `processed` table
// alone; 1: `outputs` beside it.
inline constexpr int STATE_SCHEMA_VERSION = 1;

// Where an output stands in a destination and what it was when it was recorded. An output is
// "written" by the engine (a copy or a conversion) or "kept": a DNG that was already there.
struct OutputRecord {
    std::string dest_root;  // the destination root, resolved
    std::string path;       // relative to the destination root
    std::string src;        // the state key of the source it stands for
    double source_mtime = 0.0;
    std::int64_t source_size = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::string sha1;  // of the output's own bytes
    std::string origin = "written";
    // What the last verification found ("ok", "missing", "changed", "unreadable"); empty when
    // it was never verified. Read only, never written by a backup.
    std::string verify_result;

    bool found_bad() const { return !verify_result.empty() && verify_result != "ok"; }
};

// What the skip test needs of an output record: which output it is, and the source and output
// as they were when it was recorded.
struct OutputPlace {
    std::uint64_t path_check = 0;  // output_path_check of its relative path
    double source_mtime = 0.0;
    std::int64_t source_size = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
};

// What a row of `processed` says about one source file.
struct StateRow {
    double mtime = 0.0;
    std::int64_t size = 0;
    std::string sha1;
    std::string status;
    // The source's output in the job's destination, when one is recorded and in place as far as
    // the last verification knows.
    std::optional<OutputPlace> output;
    // The same in the job's second destination, when it has one.
    std::optional<OutputPlace> second_output;
};

// One write of a row, keyed by the source's resolved absolute path.
struct StateRecord {
    std::string src;
    double mtime = 0.0;
    std::int64_t size = 0;
    std::string sha1;
    std::string status = "done";
    double duration = 0.0;
    // The output the row stands for, written in the same transaction.
    std::optional<OutputRecord> output;
    // Its output in the job's second destination.
    std::optional<OutputRecord> second_output;
};

// A hash of an output's relative path, to tell outputs apart without keeping their paths.
std::uint64_t output_path_check(std::string_view path);

// One connection to the state database file. Every failure throws StateDBError.
class StateDB {
public:
    explicit StateDB(std::string db_path);
    ~StateDB();
    StateDB(const StateDB&) = delete;
    StateDB& operator=(const StateDB&) = delete;

    const std::string db_path;

    std::optional<StateRow> get(const std::string& src);
    // The output recorded at `path` below `dest_root`.
    std::optional<OutputRecord> get_output(const std::string& dest_root, const std::string& path);
    // Inserts or overwrites the row of `src`, committed at once.
    void mark_processed(const std::string& src, double mtime, std::int64_t size,
                        const std::string& sha1, const std::string& status = "done",
                        std::optional<double> duration = std::nullopt);
    // Inserts or overwrites every row in one transaction; all or none of them are written.
    void mark_many(const std::vector<StateRecord>& records);
    // Calls `visit` with the key, mtime and size of every "done" row whose key starts with
    // `prefix`, in one read; nothing for an empty prefix.
    void for_each_done_under(
        const std::string& prefix,
        const std::function<void(std::string_view, double, std::int64_t)>& visit);
    // Calls `visit` with the source key and place of every output recorded below `dest_root` or
    // `second_root` (which may be the same) that no verification found bad, in one read, and
    // whether it is the second root's.
    void for_each_output_in(
        const std::string& dest_root, const std::string& second_root,
        const std::function<void(std::string_view, const OutputPlace&, bool)>& visit);
    void close();
    bool is_open() const { return conn_ != nullptr; }

private:
    void _open();
    int schema_version();
    void ensure_schema();
    void upsert(const StateRecord& record, double now);
    void upsert_output(const OutputRecord& output, double now);
    [[noreturn]] void fail(const char* what) const;

    sqlite3* conn_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* select_output_ = nullptr;
    sqlite3_stmt* upsert_output_ = nullptr;
};

double unix_time_now();

}  // namespace tessivar
