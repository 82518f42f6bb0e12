#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/util/sync.h"

namespace tessivar {

// The destination status of the outputs the listed files have on record, asked on threads of its
// own a little ahead of the workers. On a NAS every status call is a round trip; a worker asking
// for its files' outputs one after another waits for each, however many workers there are.
//
// Where status calls are answered at once (a local disk, a cache), asking ahead only costs: the
// prefetch watches how long its first answers take, and ends unless they are slow.
//
// Every answer is asked after the prefetch starts, and the only writer of a file's output is the
// worker that takes the answer first: so no answer ever predates a write of this job to its
// output.
class OutputPrefetch {
public:
    struct Target {
        std::string folder;
        std::string name;
    };
    // The output worth asking about for listed file `index`, or nothing. Runs on the prefetch's
    // threads; an exception counts as nothing.
    using TargetOf = std::function<std::optional<Target>(std::size_t)>;

    // A NAS answers many calls at once; a local disk retires the prefetch before it costs.
    static constexpr std::size_t DEFAULT_THREADS = 12;
    // How far the asking runs ahead of the files the workers have started.
    static constexpr std::size_t DEFAULT_WINDOW = 64;
    // The answers timed before the prefetch decides whether it is worth its cost, and the time
    // above which an answer counts as slow: a status call from the kernel's cache takes
    // microseconds, a round trip over a network hundreds of them.
    static constexpr std::size_t TIMED_ANSWERS = 32;
    // The threads that ask those first answers: few, so that their own calls queued at a driver
    // that answers one at a time do not make it look slow.
    static constexpr std::size_t TIMING_THREADS = 2;
    static constexpr std::chrono::microseconds SLOW_ANSWER{250};

    // Asks for files 0 .. count - 1 in order, until `stop` (or `halt`, when given) is set.
    OutputPrefetch(std::size_t count, TargetOf target_of, const std::atomic<bool>& stop,
                   const std::atomic<bool>* halt = nullptr, std::size_t threads = DEFAULT_THREADS,
                   std::size_t window = DEFAULT_WINDOW);
    ~OutputPrefetch();  // finishes
    OutputPrefetch(const OutputPrefetch&) = delete;
    OutputPrefetch& operator=(const OutputPrefetch&) = delete;

    // A worker has started file `index`: the asking may move on.
    void reached(std::size_t index);
    // The answer for file `index` (0, or the errno value of the failure, with `status`), waiting
    // for it when it is being asked; nothing when it was not asked, and the caller asks itself.
    // Each answer is handed out once.
    std::optional<int> take(std::size_t index, FileStatus& status);
    // Stops asking and waits for the threads to end.
    void finish();

private:
    enum class SlotState { Empty, Asking, Answered };
    struct Slot {
        std::size_t index = 0;
        SlotState state = SlotState::Empty;
        int error = 0;
        FileStatus status;
    };

    void ask_ahead();
    // Counts one answer's time; once the first answers are in, retires the prefetch when they
    // came fast, and starts the rest of its threads when they came slow.
    void time_answer(std::chrono::steady_clock::duration took);
    void start_threads(std::size_t count);
    bool stopping() const;
    // Waits until `index` is inside the window; false when the asking is to end instead.
    bool wait_for_window(std::size_t index);

    const std::size_t count_;
    const TargetOf target_of_;
    const std::atomic<bool>& stop_;
    const std::atomic<bool>* halt_;
    const std::size_t window_;
    const std::size_t threads_wanted_;

    std::atomic<std::size_t> next_{0};
    // One past the highest file a worker has started, as far as the asking has been told.
    std::atomic<std::size_t> front_{0};
    // One past the highest file ever asked about: the workers look no further without the lock,
    // which on a local disk (the prefetch retired) they would otherwise queue at per file.
    std::atomic<std::size_t> asked_end_{0};
    Mutex mutex_;
    ConditionVariable moved_;     // front_ moved, or the asking is to end
    ConditionVariable answered_;  // a slot a worker waits on was answered
    std::size_t waiting_workers_ = 0;
    std::atomic<bool> finished_{false};
    std::atomic<bool> retired_{false};
    std::atomic<std::size_t> timed_{0};
    std::atomic<std::size_t> slow_{0};
    std::vector<Slot> slots_;           // file i in slot i % window_
    std::vector<std::thread> threads_;  // added to under mutex_ until finish()
};

}  // namespace tessivar
