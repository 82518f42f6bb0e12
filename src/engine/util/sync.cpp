/*
 * Implements the lock and condition variable on Windows' own primitives, and compiles to nothing
 * on other platforms. The header stores each primitive as a plain pointer, which the two helpers
 * below view as the Windows type.
 */
#include "engine/util/sync.h"

#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace tessivar {

namespace {

PSRWLOCK srw_of(void*& lock) {
    // The cast is only valid while the primitive fits the pointer exactly, so a mismatch stops the
    // build.
    static_assert(sizeof(SRWLOCK) == sizeof(void*));
    return reinterpret_cast<PSRWLOCK>(&lock);
}

PCONDITION_VARIABLE condition_of(void*& condition) {
    static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*));
    return reinterpret_cast<PCONDITION_VARIABLE>(&condition);
}

}  // namespace

void Mutex::lock() noexcept {
    ::AcquireSRWLockExclusive(srw_of(lock_));
}

bool Mutex::try_lock() noexcept {
    return ::TryAcquireSRWLockExclusive(srw_of(lock_)) != 0;
}

void Mutex::unlock() noexcept {
    ::ReleaseSRWLockExclusive(srw_of(lock_));
}

void ConditionVariable::notify_one() noexcept {
    ::WakeConditionVariable(condition_of(condition_));
}

void ConditionVariable::notify_all() noexcept {
    ::WakeAllConditionVariable(condition_of(condition_));
}

// The caller must hold the lock; it is released during the sleep and held again on return.
void ConditionVariable::wait(std::unique_lock<Mutex>& lock) {
    if (!::SleepConditionVariableSRW(condition_of(condition_), srw_of(lock.mutex()->lock_),
                                     INFINITE, 0))
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "condition variable");
}

void ConditionVariable::wait_at_most(std::unique_lock<Mutex>& lock,
                                     std::chrono::milliseconds time) {
    // INFINITE itself is no time limit.
    const auto limit = static_cast<DWORD>(
        std::clamp<std::chrono::milliseconds::rep>(time.count(), 0, INFINITE - 1));
    // Running out of time is a normal return, not an error; wait_until then reads the clock to
    // tell a timeout from a wake.
    if (!::SleepConditionVariableSRW(condition_of(condition_), srw_of(lock.mutex()->lock_), limit,
                                     0) &&
        ::GetLastError() != ERROR_TIMEOUT)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "condition variable");
}

}  // namespace tessivar

#endif
