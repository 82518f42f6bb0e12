#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "engine/util/sync.h"

namespace tessivar {

// A worker's second thread, which runs the last steps of the worker's previous file while the
// worker goes on with the next. It holds one file's steps at a time: handing over more waits
// until those are done, so that a slow destination holds the workers back instead of piling up
// work. The thread starts with the first hand-over; `finish` and the end of the object wait for
// what it holds.
class FinishingThread {
public:
    FinishingThread() = default;
    ~FinishingThread() { finish(); }
    FinishingThread(const FinishingThread&) = delete;
    FinishingThread& operator=(const FinishingThread&) = delete;

    // `steps` must not throw.
    void hand_over(std::function<void()> steps);
    // Waits for the steps it holds and ends the thread.
    void finish();

private:
    void run();

    Mutex mutex_;
    ConditionVariable changed_;
    std::function<void()> held_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace tessivar
