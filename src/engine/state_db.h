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

// What a row of `processed` says about one source file.
struct StateRow {
    double mtime = 0.0;
    std::int64_t size = 0;
    std::string sha1;
    std::string status;
};

// One write of a row, keyed by the source's resolved absolute path.
struct StateRecord {
    std::string src;
    double mtime = 0.0;
    std::int64_t size = 0;
    std::string sha1;
    std::string status = "done";
    double duration = 0.0;
};

// One connection to the state database file. Every failure throws StateDBError.
class StateDB {
public:
    explicit StateDB(std::string db_path);
    ~StateDB();
    StateDB(const StateDB&) = delete;
    StateDB& operator=(const StateDB&) = delete;

    const std::string db_path;

    std::optional<StateRow> get(const std::string& src);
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
    void close();
    bool is_open() const { return conn_ != nullptr; }

private:
    void _open();
    void upsert(const StateRecord& record, double now);
    [[noreturn]] void fail(const char* what) const;

    sqlite3* conn_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
};

double unix_time_now();

}  // namespace tessivar
