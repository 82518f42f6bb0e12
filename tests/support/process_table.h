#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace tessivar::testing {

// The live processes (zombies left out) with an argument that contains `fragment`.
std::vector<pid_t> processes_with_argument(const std::string& fragment);

// Waits until at least `count` such processes run; false when `limit` passes first.
bool wait_for_processes_with_argument(const std::string& fragment, std::size_t count,
                                      std::chrono::milliseconds limit);

// Those still alive after `limit`, or none as soon as they are all gone.
std::vector<pid_t> processes_left_with_argument(const std::string& fragment,
                                                std::chrono::milliseconds limit);

// Kills every process with an argument that contains `fragment` when it goes out of scope, so
// that a failed test leaves no hung stand-in converter running on the machine.
class ProcessSweep {
public:
    explicit ProcessSweep(std::string fragment) : fragment_(std::move(fragment)) {}
    ~ProcessSweep();
    ProcessSweep(const ProcessSweep&) = delete;
    ProcessSweep& operator=(const ProcessSweep&) = delete;

private:
    std::string fragment_;
};

}  // namespace tessivar::testing
