#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "cli/job_outcome.h"
#include "cli/output_sink.h"
#include "cli/progress_bar.h"
#include "engine/events/engine_event.h"

namespace tessivar::cli {

// How long a runner waits for the next events before it prints what came: short enough for a
// live progress bar, long enough to print in batches.
inline constexpr auto EVENT_BATCH_INTERVAL = std::chrono::milliseconds(25);

// Prints the events of one run, batch by batch, and keeps count of how it went.
class EventPrinter {
public:
    // `quiet`: only failed files, errors and warnings, the summary and the status are shown.
    EventPrinter(bool json, bool quiet = false);

    void show(const std::vector<EngineEvent>& batch);
    // Bytes done and in all, for a progress bar that shows them.
    void show_bytes(std::int64_t done, std::int64_t total) { progress_.update_bytes(done, total); }
    // Caps the time left that the progress bar shows: the run stops by then.
    void set_time_limit(double seconds) { progress_.set_time_limit(seconds); }
    // The engine also writes its own lines on standard error, such as the one for a stop.
    void before_engine_writes() { progress_.clear(); }
    void finish() { progress_.finish(); }
    JobOutcome& outcome() { return outcome_; }

private:
    bool json_;
    bool quiet_;
    OutputSink out_;
    TerminalProgress progress_;
    bool stdout_shares_terminal_;
    JobOutcome outcome_;
};

}  // namespace tessivar::cli
