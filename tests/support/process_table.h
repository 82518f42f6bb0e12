#pragma once

#include <chrono>
#include <string>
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

}  // namespace tessivar::testing
