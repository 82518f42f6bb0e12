#pragma once

#include <atomic>
#include <exception>
#include <string>

#include "engine/events/engine_event.h"

namespace tessivar {

// What a running job reports on and listens to: the engine's event channel and its stop flag.
struct JobChannel {
    EventQueue& events;
    const std::atomic<bool>& stop;

    bool stop_requested() const { return stop.load(); }
    // Posts a "log" event and writes the same text to the logger.
    void log(const std::string& text) const;
    // Posts why the job cannot start: a "log" line and its closing status.
    void refuse(const std::string& why, JobEnd end) const;
    // Ends the job on a failure: the reason on the logger and the channel, then its status.
    void report_failure(const std::exception& failure) const;
};

}  // namespace tessivar
