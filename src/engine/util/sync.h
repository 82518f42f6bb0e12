#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessivar {

#ifdef _WIN32

// A mutex and a condition variable of Windows' own: the slim reader/writer lock and the condition
// variable that waits on it. Those of mingw-w64's thread layer, behind std::mutex and
// std::condition_variable, wait on kernel events: under Wine every such wait and every wake is a
// round trip to its server, and workers that meet at every folder of a tree make thousands.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() noexcept;
    bool try_lock() noexcept;
    void unlock() noexcept;

private:
    friend class ConditionVariable;
    void* lock_ = nullptr;  // an SRWLOCK: one pointer, unlocked while null
};

class ConditionVariable {
public:
    ConditionVariable() = default;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void notify_one() noexcept;
    void notify_all() noexcept;

    void wait(std::unique_lock<Mutex>& lock);
    template <typename Predicate>
    void wait(std::unique_lock<Mutex>& lock, Predicate done) {
        while (!done())
            wait(lock);
    }

    template <typename Clock, typename Duration>
    std::cv_status wait_until(std::unique_lock<Mutex>& lock,
                              const std::chrono::time_point<Clock, Duration>& until) {
        const auto left = until - Clock::now();
        if (left <= decltype(left)::zero()) return std::cv_status::timeout;
        wait_at_most(lock, std::chrono::ceil<std::chrono::milliseconds>(left));
        return Clock::now() >= until ? std::cv_status::timeout : std::cv_status::no_timeout;
    }
    template <typename Clock, typename Duration, typename Predicate>
    bool wait_until(std::unique_lock<Mutex>& lock,
                    const std::chrono::time_point<Clock, Duration>& until, Predicate done) {
        while (!done()) {
            if (wait_until(lock, until) == std::cv_status::timeout) return done();
        }
        return true;
    }

    template <typename Rep, typename Period>
    std::cv_status wait_for(std::unique_lock<Mutex>& lock,
                            const std::chrono::duration<Rep, Period>& time) {
        return wait_until(lock, std::chrono::steady_clock::now() + time);
    }
    template <typename Rep, typename Period, typename Predicate>
    bool wait_for(std::unique_lock<Mutex>& lock, const std::chrono::duration<Rep, Period>& time,
                  Predicate done) {
        return wait_until(lock, std::chrono::steady_clock::now() + time, std::move(done));
    }

private:
    // Waits until woken, or at most `time`; a wait may also end for no reason, as any does.
    void wait_at_most(std::unique_lock<Mutex>& lock, std::chrono::milliseconds time);

    void* condition_ = nullptr;  // a CONDITION_VARIABLE: one pointer, null when none waits
};

#else

using Mutex = std::mutex;
using ConditionVariable = std::condition_variable;

#endif

}  // namespace tessivar
