#include "engine/job/finishing_thread.h"

#include <utility>

namespace tessivar {

void FinishingThread::hand_over(std::function<void()> steps) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !held_; });
        held_ = std::move(steps);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void FinishingThread::finish() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void FinishingThread::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return held_ || ending_; });
        if (!held_) return;
        // Nothing changes the steps while they are held, so they run outside the lock. Letting
        // go of them also lets go of what they hold (a staging folder, the file's procedure)
        // before the worker may hand over more.
        lock.unlock();
        held_();
        lock.lock();
        held_ = nullptr;
        changed_.notify_all();
    }
}

}  // namespace tessivar
