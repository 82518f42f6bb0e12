#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "state_db.h"

namespace tessivar {

// The state database as one job uses it: look-ups on a few long-lived read connections, and
// every write handed to one writer thread that groups rows into one transaction every few
// hundred milliseconds. Before a group that records written outputs commits, the destination's
// file system is flushed, so a row never says "done" for an output that is not safely on disk.
class JobStore {
public:
    JobStore(std::string db_path, std::string dest_root);
    ~JobStore();
    JobStore(const JobStore&) = delete;
    JobStore& operator=(const JobStore&) = delete;

    // Throws StateDBError (for instance when the database stays locked past the wait).
    std::optional<StateRow> lookup(const std::string& key);
    // Queues a row; `wrote_output` says that an output in the destination belongs to it.
    void record(StateRecord row, bool wrote_output);
    // Commits every queued row and ends the writer; later records are written at once.
    void finish();

private:
    std::unique_ptr<StateDB> acquire_reader();
    void release_reader(std::unique_ptr<StateDB> reader);
    void writer_loop();
    void commit_group(std::vector<StateRecord>& rows, bool needs_sync);
    void sync_destination();

    const std::string db_path_;
    const std::string dest_root_;

    std::mutex readers_mutex_;
    std::vector<std::unique_ptr<StateDB>> idle_readers_;

    std::mutex queue_mutex_;
    std::condition_variable queue_ready_;
    std::vector<StateRecord> queued_;
    bool queued_needs_sync_ = false;
    bool finishing_ = false;
    bool writer_done_ = false;
    std::unique_ptr<StateDB> writer_db_;
    std::thread writer_;
};

}  // namespace tessivar
