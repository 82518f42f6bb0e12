#pragma once

#include <cstddef>
#include <optional>

#include "engine/events/engine_event.h"

namespace tessivar::cli {

// Exit statuses of the runner.
enum ExitStatus : int {
    kExitClean = 0,
    kExitFileErrors = 1,
    kExitFailed = 2,
    kExitInterrupted = 3,
    kExitUsage = 64,
};

// Follows a job's events to tell how the runner exits.
class JobOutcome {
public:
    void note(const EngineEvent& event);
    // A stop was asked for on the runner's behalf (SIGINT or SIGTERM).
    void note_interrupted() { interrupted_ = true; }

    int exit_status() const;
    const std::optional<JobEnd>& final_status() const { return final_status_; }
    std::size_t error_results() const { return error_results_; }

private:
    std::optional<JobEnd> final_status_;
    std::size_t error_results_ = 0;
    bool interrupted_ = false;
};

}  // namespace tessivar::cli
