#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/events/file_result.h"
#include "engine/job/file_turn.h"
#include "engine/util/sync.h"

namespace tessivar {

// A finished task: its index in the job's list, and its result or the failure that ended it.
struct Completion {
    std::size_t index = 0;
    FileResult result;
    std::exception_ptr failure;
};

// Runs task(0) .. task(count - 1) on up to `workers` threads. A task that has not started when
// `stop` (or `halt`, when given) is set never runs; tasks already running finish. A task that
// leaves steps to come has them run on its worker's finishing thread while the worker takes the
// next task. Completions are taken in the order in which they finish.
class FilePool {
public:
    using Task = std::function<FileTurn(std::size_t)>;

    FilePool(std::size_t workers, std::size_t count, const std::atomic<bool>& stop, Task task,
             const std::atomic<bool>* halt = nullptr);
    ~FilePool();  // drains
    FilePool(const FilePool&) = delete;
    FilePool& operator=(const FilePool&) = delete;

    // The next finished task, waiting for one; nothing when no further task will finish.
    std::optional<Completion> next_completed();
    // Waits until every started task has finished and the threads have ended.
    void drain();

private:
    void work();
    void complete(Completion&& done);

    const std::size_t count_;
    const std::atomic<bool>& stop_;
    const std::atomic<bool>* halt_;
    const Task task_;

    std::atomic<std::size_t> next_index_{0};
    Mutex mutex_;
    ConditionVariable changed_;
    std::size_t live_workers_ = 0;
    std::deque<Completion> completed_;
    std::deque<Completion> taken_;  // the collector's own, taken from completed_ in one go
    std::vector<std::thread> threads_;
};

}  // namespace tessivar
