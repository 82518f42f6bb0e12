/*
 * Waits for the child in slices of at most 100 ms through the caller's callback, checking the time
 * limit and the stop flag before each slice.
 */
#include "engine/process/process_wait.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tessivar {

namespace {

// How often a running child looks at the stop flag.
constexpr std::chrono::milliseconds LIMITS_POLL{100};

}  // namespace

ProcessEnd wait_within_limits(const ProcessLimits& limits, ProcessClock::time_point started,
                              const std::function<bool(std::chrono::milliseconds)>& wait_for_end) {
    std::optional<ProcessClock::time_point> stop_deadline;
    for (;;) {
        const auto now = ProcessClock::now();
        const double left =
            limits.time_limit_seconds - std::chrono::duration<double>(now - started).count();
        // Tested first, so a child past both limits counts as timed out, and a limit of zero
        // returns without waiting.
        if (left <= 0.0) return ProcessEnd::TimedOut;
        // The deadline is set once; later passes must not extend the grace period.
        if (!stop_deadline && limits.stop != nullptr && limits.stop->load()) {
            stop_deadline = now + limits.stop_grace;
        }
        if (stop_deadline && now >= *stop_deadline) return ProcessEnd::Stopped;

        auto slice = LIMITS_POLL;
        // Rounded up: 30.4 ms left gives a 31 ms slice, not one ending early.
        if (left * 1000.0 < static_cast<double>(slice.count())) {
            slice = std::chrono::milliseconds(static_cast<long>(std::ceil(left * 1000.0)));
        }
        if (stop_deadline) {
            slice =
                std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(*stop_deadline - now));
        }
        if (wait_for_end(std::max(slice, std::chrono::milliseconds(1)))) return ProcessEnd::Exited;
    }
}

}  // namespace tessivar
