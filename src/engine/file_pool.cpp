/*
 * Runs a task once for each index it hands out, counting up from 0, on a fixed set of threads.
 * Workers take indexes and queue completions under one mutex, and the collector takes them through
 * next_completed() in the order they finish, not in index order. Setting the stop flag ends the
 * handing out of indexes; tasks already begun still finish and their completions can still be
 * taken.
 */
#include "file_pool.h"

#include <algorithm>
#include <utility>

namespace tessivar {

FilePool::FilePool(std::size_t workers, std::size_t count, const std::atomic<bool>& stop, Task task)
    : count_(count), stop_(stop), task_(std::move(task)) {
    // At least one thread starts even for a count of 0; it finds no index, signs off and so lets
    // next_completed() return nothing. With 8 workers and 3 indexes, 3 threads start.
    const std::size_t threads = std::max<std::size_t>(1, std::min(workers, count));
    // Set before the first thread starts, since a worker may count itself out at once.
    live_workers_ = threads;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

// Joining does not raise the stop flag, so without it the destructor waits for all remaining
// indexes.
FilePool::~FilePool() {
    drain();
}

void FilePool::work() {
    while (true) {
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            if (stop_.load() || next_index_ >= count_) {
                --live_workers_;
                changed_.notify_all();
                return;
            }
            index = next_index_++;
        }
        Completion done;
        done.index = index;
        try {
            done.result = task_(index);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it travels to the
            // collector inside the completion.
            done.failure = std::current_exception();
        }
        bool was_empty = false;
        {
            std::lock_guard lock(mutex_);
            was_empty = completed_.empty();
            completed_.push_back(std::move(done));
        }
        // Only the collector waits, and only while nothing is there to take.
        if (was_empty) changed_.notify_all();
    }
}

std::optional<Completion> FilePool::next_completed() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !completed_.empty() || live_workers_ == 0; });
    // Empty here means that the last worker has left as well, so nothing more can come.
    if (completed_.empty()) return std::nullopt;
    Completion done = std::move(completed_.front());
    completed_.pop_front();
    return done;
}

void FilePool::drain() {
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

}  // namespace tessivar
