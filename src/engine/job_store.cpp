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
    return std::make_unique<StateDB>(db_path_);
}

void JobStore::release_reader(std::unique_ptr<StateDB> reader) {
    std::lock_guard lock(readers_mutex_);
    idle_readers_.push_back(std::move(reader));
}

std::optional<StateRow> JobStore::lookup(const std::string& key) {
    auto reader = acquire_reader();
    auto row = reader->get(key);  // a failing reader is dropped, and closes itself
    release_reader(std::move(reader));
    return row;
}

void JobStore::record(StateRecord row, bool wrote_output) {
    std::unique_lock lock(queue_mutex_);
    if (writer_done_) {
        // The writer has ended: write this late row on its own.
        std::vector<StateRecord> rows{std::move(row)};
        commit_group(rows, wrote_output);
        return;
    }
    queued_.push_back(std::move(row));
    queued_needs_sync_ = queued_needs_sync_ || wrote_output;
    if (queued_.size() >= GROUP_ROWS)
        queue_ready_.notify_one();
}

void JobStore::writer_loop() {
    std::unique_lock lock(queue_mutex_);
    while (true) {
        queue_ready_.wait_for(lock, GROUP_INTERVAL,
                              [this] { return finishing_ || queued_.size() >= GROUP_ROWS; });
        std::vector<StateRecord> rows;
        rows.swap(queued_);
        const bool needs_sync = std::exchange(queued_needs_sync_, false);
        const bool last = finishing_;
        lock.unlock();
        if (!rows.empty())
            commit_group(rows, needs_sync);
        lock.lock();
        if (last && queued_.empty()) {
            writer_done_ = true;
            return;
        }
    }
}

void JobStore::commit_group(std::vector<StateRecord>& rows, bool needs_sync) {
    if (needs_sync)
        sync_destination();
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
        if (finishing_)
            return;
        finishing_ = true;
    }
    queue_ready_.notify_one();
    if (writer_.joinable())
        writer_.join();
    std::lock_guard lock(readers_mutex_);
    idle_readers_.clear();
}

}  // namespace tessivar
