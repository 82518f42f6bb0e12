#pragma once

#include <chrono>
#include <functional>

#include "engine/process/child_process.h"

namespace tessivar {

using ProcessClock = std::chrono::steady_clock;

// Waits for a child's end, or for the limit that ends it first. `wait_for_end(slice)` waits at
// most `slice` (at least 1 ms) and returns whether the child has ended.
ProcessEnd wait_within_limits(const ProcessLimits& limits, ProcessClock::time_point started,
                              const std::function<bool(std::chrono::milliseconds)>& wait_for_end);

}  // namespace tessivar
