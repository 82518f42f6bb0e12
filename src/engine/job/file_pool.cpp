#include "engine/job/file_pool.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/job/finishing_thread.h"

namespace tessivar {

namespace {

constexpr auto COLLECT_INTERVAL = std::chrono::milliseconds(10);

template <typename Steps>
Completion completion_of(std::size_t index, Steps&& steps) {
    Completion done;
    done.index = index;
    try {
        done.result = steps();
    } catch (...) {
        done.failure = std::current_exception();
    }
    return done;
}

}  // namespace

FilePool::FilePool(std::size_t workers, std::size_t count, const std::atomic<bool>& stop, Task task,
                   const std::atomic<bool>* halt)
    : count_(count), stop_(stop), halt_(halt), task_(std::move(task)) {
    const std::size_t threads = std::max<std::size_t>(1, std::min(workers, count));
    live_workers_ = threads;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

FilePool::~FilePool() {
    drain();
}

void FilePool::work() {
    FinishingThread finishing;
    while (!stop_.load() && !(halt_ && halt_->load())) {
        const std::size_t index = next_index_.fetch_add(1);
        if (index >= count_) break;
        std::function<FileResult()> rest;
        Completion done = completion_of(index, [&]() -> FileResult {
            FileTurn turn = task_(index);
            if (turn.result) return std::move(*turn.result);
            rest = std::move(turn.rest);
            return {};
        });
        if (rest) {
            finishing.hand_over(
                [this, index, rest = std::move(rest)] { complete(completion_of(index, rest)); });
        } else {
            complete(std::move(done));
        }
    }
    // The worker counts as live until its finishing thread is done.
    finishing.finish();
    {
        std::lock_guard lock(mutex_);
        --live_workers_;
    }
    changed_.notify_all();
}

void FilePool::complete(Completion&& done) {
    std::lock_guard lock(mutex_);
    completed_.push_back(std::move(done));
}

std::optional<Completion> FilePool::next_completed() {
    if (taken_.empty()) {
        std::unique_lock lock(mutex_);
        // No worker wakes the collector for a single completion: it looks in once an interval,
        // and takes all that finished meanwhile. For files that are only looked at, this turns
        // a wake-up (and a wait for the workers' lock) per file into a few a second. The last
        // worker to end cuts the wait short.
        do {
            changed_.wait_for(lock, COLLECT_INTERVAL, [this] { return live_workers_ == 0; });
        } while (completed_.empty() && live_workers_ > 0);
        taken_.swap(completed_);
    }
    if (taken_.empty()) return std::nullopt;
    Completion done = std::move(taken_.front());
    taken_.pop_front();
    return done;
}

void FilePool::drain() {
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

}  // namespace tessivar
