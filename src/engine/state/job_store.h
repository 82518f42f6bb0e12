#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/state/state_db.h"
#include "engine/util/sync.h"

namespace tessivar {

// The state database as one job uses it: look-ups on a few long-lived read connections, and
// every write handed to one writer thread that groups rows into one transaction every few
// hundred milliseconds. Before a group that records written outputs commits, the destination's
// file system is flushed, so a row never says "done" for an output that is not safely on disk.
class JobStore {
public:
    // `dest_key` names the destination in the state's output records: its root, resolved. A job
    // with a second destination names it too; its outputs are looked up and flushed beside the
    // first's.
    JobStore(std::string db_path, std::string dest_root, std::string dest_key,
             std::string second_root = {}, std::string second_key = {});
    ~JobStore();
    JobStore(const JobStore&) = delete;
    JobStore& operator=(const JobStore&) = delete;

    // Reads, once, every "done" row whose key starts with `key_prefix` (the resolved source
    // root and a separator), with the outputs recorded in this destination (and the second);
    // look-ups of keys under it are then answered from memory.
    void preload(const std::string& key_prefix);
    // The row of `key`, with the output recorded at `output_path` (relative to the destination)
    // when that output stands for `key`, in each destination. Throws StateDBError (for instance
    // when the database stays locked past the wait).
    std::optional<StateRow> lookup(const std::string& key, const std::string& output_path);
    // Whether the preload holds a "done" row of `key` with its output recorded at `output_path`;
    // answered from memory alone, so a key the preload cannot answer for gives false.
    bool preloaded_output(const std::string& key, const std::string& output_path) const;
    // Whether the preload holds any output in this destination: without one, no file has an
    // output on record worth looking at ahead of its worker.
    bool preloaded_any_output() const { return preloaded_outputs_ > 0; }
    // The output recorded at `output_path` in this destination, whatever source it stands for.
    std::optional<OutputRecord> output_at(const std::string& output_path);
    // The same in the second destination.
    std::optional<OutputRecord> second_output_at(const std::string& output_path);
    const std::string& dest_key() const { return dest_key_; }
    const std::string& second_dest_key() const { return second_key_; }
    // Queues a row; `wrote_output` says that an output in the destination belongs to it.
    void record(StateRecord row, bool wrote_output);
    // Commits every queued row and ends the writer; later records are written at once. Rows that
    // could not be saved (after retrying for a while) are described in the returned text, and so
    // are second copies whose drive could not be flushed.
    std::optional<std::string> finish();

private:
    std::optional<StateRow> lookup_in_database(const std::string& key,
                                               const std::string& output_path);
    std::unique_ptr<StateDB> acquire_reader();
    void release_reader(std::unique_ptr<StateDB> reader);
    void writer_loop();
    bool commit_group(std::vector<StateRecord>& rows, bool needs_sync);
    // Flushes the destination's file system before `rows` say their outputs are there; on a
    // failure the rows are dropped and counted as unsaved.
    bool flush_destination(std::vector<StateRecord>& rows);
    // The same for the second destination; a failure there takes only the second copies out of
    // the rows, which then no longer say their files are done.
    void flush_second_destination(std::vector<StateRecord>& rows);

    const std::string db_path_;
    const std::string dest_root_;
    const std::string dest_key_;
    const std::string second_root_;
    const std::string second_key_;

    // What the preload read: per key hash, a second hash of the key to confirm it, its mtime and
    // size. Two keys sharing a hash are marked ambiguous and looked up in the database instead.
    struct DoneRow {
        std::uint64_t check = 0;
        double mtime = 0.0;
        std::int64_t size = 0;
        bool ambiguous = false;
        bool has_output = false;
        bool has_second_output = false;
        OutputPlace output;
        OutputPlace second_output;
    };
    std::string preload_prefix_;
    std::size_t preloaded_outputs_ = 0;
    // One arena for the whole table: a million rows cost a few allocations instead of a million.
    std::pmr::monotonic_buffer_resource done_rows_memory_;
    std::pmr::unordered_map<std::uint64_t, DoneRow> done_rows_{&done_rows_memory_};

    Mutex readers_mutex_;
    std::vector<std::unique_ptr<StateDB>> idle_readers_;

    Mutex queue_mutex_;
    ConditionVariable queue_ready_;
    std::vector<StateRecord> queued_;
    bool queued_needs_sync_ = false;
    bool finishing_ = false;
    bool writer_done_ = false;
    std::chrono::steady_clock::time_point finish_deadline_;
    std::size_t unsaved_rows_ = 0;
    std::size_t unflushed_rows_ = 0;    // written by the writer thread, or under queue_mutex_
    std::size_t unflushed_second_ = 0;  // the same
    std::string second_failure_;
    std::string last_failure_;
    std::unique_ptr<StateDB> writer_db_;
    std::thread writer_;  // started by the first row, under queue_mutex_
};

}  // namespace tessivar
