/*
 * Answers look-ups of finished files and saves new rows without holding up the workers. A look-up
 * under the preloaded prefix is settled from a map in memory, and goes to a pooled read connection
 * only when that map cannot decide. New rows collect in a queue that the writer thread swaps out
 * and commits as one group. The queue, its sync flag and the two end flags share one mutex, the
 * idle readers another. The preloaded map has no lock, so `preload` must be over before other
 * threads call `lookup`.
 */
#include "job_store.h"

#include <chrono>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "engine_logger.h"

namespace tessivar {

namespace {

constexpr auto GROUP_INTERVAL = std::chrono::milliseconds(250);
constexpr std::size_t GROUP_ROWS = 2000;

}  // namespace

JobStore::JobStore(std::string db_path, std::string dest_root)
    : db_path_(std::move(db_path)), dest_root_(std::move(dest_root)) {
    // Opened here and not on the writer thread, so that a failure to open reaches the caller.
    writer_db_ = std::make_unique<StateDB>(db_path_);
    writer_ = std::thread([this] { writer_loop(); });
}

JobStore::~JobStore() {
    finish();
}

std::unique_ptr<StateDB> JobStore::acquire_reader() {
    {
        std::lock_guard lock(readers_mutex_);
        if (!idle_readers_.empty()) {
            auto reader = std::move(idle_readers_.back());
            idle_readers_.pop_back();
            return reader;
        }
    }
    // Opened outside the lock, so a slow open holds up no other look-up. The pool grows to the
    // number of look-ups that ran at once.
    return std::make_unique<StateDB>(db_path_);
}

void JobStore::release_reader(std::unique_ptr<StateDB> reader) {
    std::lock_guard lock(readers_mutex_);
    idle_readers_.push_back(std::move(reader));
}

namespace {

std::uint64_t key_hash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

// FNV-1a: independent of the map's own hash, so that two keys must collide in both to be confused.
std::uint64_t key_check(std::string_view key) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

void JobStore::preload(const std::string& key_prefix) try {
    std::unordered_map<std::uint64_t, DoneRow> rows;
    auto reader = acquire_reader();
    reader->for_each_done_under(key_prefix,
                                [&rows](std::string_view key, double mtime, std::int64_t size) {
                                    DoneRow row{key_check(key), mtime, size, false};
                                    auto [slot, inserted] = rows.emplace(key_hash(key), row);
                                    // Two different keys with one hash: the first row stays, but
                                    // marked, so that `lookup` asks the database for both.
                                    if (!inserted && slot->second.check != row.check)
                                        slot->second.ambiguous = true;
                                });
    release_reader(std::move(reader));
    done_rows_ = std::move(rows);
    preload_prefix_ = key_prefix;
} catch (const StateDBError&) {
    // Without the preload every look-up asks the database, and fails there per file if it must.
    done_rows_.clear();
    preload_prefix_.clear();
}

std::optional<StateRow> JobStore::lookup(const std::string& key) {
    if (!preload_prefix_.empty() && key.compare(0, preload_prefix_.size(), preload_prefix_) == 0) {
        auto found = done_rows_.find(key_hash(key));
        // Under the prefix a miss is an answer too: no row, and no query. Rows recorded after the
        // preload are not seen here.
        if (found == done_rows_.end()) return std::nullopt;
        const DoneRow& row = found->second;
        if (!row.ambiguous) {
            if (row.check != key_check(key)) return std::nullopt;
            return StateRow{row.mtime, row.size, "", "done"};
        }
    }
    return lookup_in_database(key);
}

std::optional<StateRow> JobStore::lookup_in_database(const std::string& key) {
    auto reader = acquire_reader();
    auto row = reader->get(key);  // a failing reader is dropped, and closes itself
    release_reader(std::move(reader));
    return row;
}

void JobStore::record(StateRecord row, bool wrote_output) {
    std::unique_lock lock(queue_mutex_);
    // Tested under the lock the writer sets it under, so a row is either queued in time for the
    // last group or written here.
    if (writer_done_) {
        // The writer has ended: write this late row on its own.
        std::vector<StateRecord> rows{std::move(row)};
        commit_group(rows, wrote_output);
        return;
    }
    queued_.push_back(std::move(row));
    queued_needs_sync_ = queued_needs_sync_ || wrote_output;
    // A smaller group waits for the writer's timeout, at most about 250 ms.
    if (queued_.size() >= GROUP_ROWS) queue_ready_.notify_one();
}

void JobStore::writer_loop() {
    std::unique_lock lock(queue_mutex_);
    while (true) {
        queue_ready_.wait_for(lock, GROUP_INTERVAL,
                              [this] { return finishing_ || queued_.size() >= GROUP_ROWS; });
        std::vector<StateRecord> rows;
        rows.swap(queued_);
        // Taken together with the rows, so the flag speaks for exactly this group.
        const bool needs_sync = std::exchange(queued_needs_sync_, false);
        const bool last = finishing_;
        // Workers can go on queueing while the group is flushed and committed.
        lock.unlock();
        if (!rows.empty()) commit_group(rows, needs_sync);
        lock.lock();
        // Rows queued during the last commit bring another round, which starts without waiting
        // because `finishing_` is set.
        if (last && queued_.empty()) {
            writer_done_ = true;
            return;
        }
    }
}

void JobStore::commit_group(std::vector<StateRecord>& rows, bool needs_sync) {
    if (needs_sync) sync_destination();
    try {
        writer_db_->mark_many(rows);
    } catch (const StateDBError& failure) {
        // The files of a lost group are simply handled again by the next run.
        log_failure("Errore salvataggio stato (" + std::to_string(rows.size()) +
                        " file): " + failure.what(),
                    failure);
    }
}

void JobStore::sync_destination() {
    const int fd = ::open(dest_root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // With no descriptor to name the file system, all of them are flushed.
    if (fd < 0) {
        ::sync();
        return;
    }
    ::syncfs(fd);
    ::close(fd);
}

void JobStore::finish() {
    {
        std::lock_guard lock(queue_mutex_);
        if (finishing_) return;
        finishing_ = true;
    }
    // The lock is released by now: the writer needs it to drain the queue, and the join would
    // otherwise never return.
    queue_ready_.notify_one();
    if (writer_.joinable()) writer_.join();
    std::lock_guard lock(readers_mutex_);
    idle_readers_.clear();
}

}  // namespace tessivar
