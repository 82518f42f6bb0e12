#include "engine/job/output_prefetch.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/job/job_context.h"

namespace tessivar {

namespace {

// A waiting thread looks at the stop flags this often; the end of the job wakes it at once.
constexpr auto STOP_POLL = std::chrono::milliseconds(100);

}  // namespace

OutputPrefetch::OutputPrefetch(std::size_t count, TargetOf target_of, const std::atomic<bool>& stop,
                               const std::atomic<bool>* halt, std::size_t threads,
                               std::size_t window)
    : count_(count),
      target_of_(std::move(target_of)),
      stop_(stop),
      halt_(halt),
      window_(std::max<std::size_t>(1, window)),
      threads_wanted_(std::min(threads, count)),
      slots_(window_) {
    threads_.reserve(threads_wanted_);
    start_threads(std::min(TIMING_THREADS, threads_wanted_));
}

void OutputPrefetch::start_threads(std::size_t count) {
    std::lock_guard lock(mutex_);
    if (finished_.load()) return;
    while (threads_.size() < count)
        threads_.emplace_back([this] { ask_ahead(); });
}

OutputPrefetch::~OutputPrefetch() {
    finish();
}

bool OutputPrefetch::stopping() const {
    return finished_.load() || retired_.load() || stop_.load() || (halt_ && halt_->load());
}

void OutputPrefetch::reached(std::size_t index) {
    if (retired_.load(std::memory_order_relaxed)) return;
    std::size_t front = front_.load();
    while (index >= front && !front_.compare_exchange_weak(front, index + 1)) {
    }
    // The asking waits for room in quarters of the window: wake it no more often.
    const std::size_t quarter = std::max<std::size_t>(1, window_ / 4);
    if (index < front || (index + 1) / quarter == front / quarter) return;
    { std::lock_guard lock(mutex_); }
    moved_.notify_all();
}

bool OutputPrefetch::wait_for_window(std::size_t index) {
    if (index < front_.load() + window_) return !stopping();
    std::unique_lock lock(mutex_);
    while (!stopping() && index >= front_.load() + window_)
        moved_.wait_for(lock, STOP_POLL);
    return !stopping();
}

void OutputPrefetch::ask_ahead() {
    for (;;) {
        const std::size_t index = next_.fetch_add(1);
        if (index >= count_ || !wait_for_window(index)) return;
        // A worker that got to its file first asks for itself: go on ahead of the workers.
        if (const std::size_t front = front_.load(); index < front) {
            std::size_t next = next_.load();
            while (next < front && !next_.compare_exchange_weak(next, front)) {
            }
            continue;
        }
        std::optional<Target> target;
        try {
            target = target_of_(index);
        } catch (const std::exception&) {
            // The worker finds out for itself.
        }
        if (!target) continue;
        {
            std::lock_guard lock(mutex_);
            Slot& slot = slots_[index % window_];
            // An earlier file's answer is still on its way: this file's worker asks itself.
            if (slot.state == SlotState::Asking) continue;
            slot.index = index;
            slot.state = SlotState::Asking;
            if (asked_end_.load() <= index) asked_end_.store(index + 1);
        }
        FileStatus status;
        const auto asked = std::chrono::steady_clock::now();
        const int error =
            status_in_folder(target->folder, target->name, status, FolderRole::Destination);
        time_answer(std::chrono::steady_clock::now() - asked);
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            Slot& slot = slots_[index % window_];
            if (slot.index == index && slot.state == SlotState::Asking) {
                slot.state = SlotState::Answered;
                slot.error = error;
                slot.status = status;
            }
            wake = waiting_workers_ > 0;
        }
        if (wake) answered_.notify_all();
    }
}

void OutputPrefetch::time_answer(std::chrono::steady_clock::duration took) {
    if (took >= SLOW_ANSWER) ++slow_;
    // Slow answers from most of the first ones: a thread of ours held up now and then does not
    // make a local disk look remote.
    if (++timed_ != TIMED_ANSWERS) return;
    if (slow_.load() > TIMED_ANSWERS / 2) {
        start_threads(threads_wanted_);
        return;
    }
    retired_.store(true);
    { std::lock_guard lock(mutex_); }
    moved_.notify_all();
}

std::optional<int> OutputPrefetch::take(std::size_t index, FileStatus& status) {
    if (index >= asked_end_.load()) return std::nullopt;
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[index % window_];
    if (slot.index != index) return std::nullopt;
    while (slot.state == SlotState::Asking) {
        ++waiting_workers_;
        answered_.wait(lock);
        --waiting_workers_;
    }
    if (slot.index != index || slot.state != SlotState::Answered) return std::nullopt;
    slot.state = SlotState::Empty;
    status = slot.status;
    return slot.error;
}

void OutputPrefetch::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_.store(true);
    }
    moved_.notify_all();
    // No thread is added once finished_ is set.
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

}  // namespace tessivar
