#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/events/file_result.h"
#include "engine/events/job_end.h"

namespace tessivar {

enum class EventKind { Log, Progress, Result, Status };

std::string_view event_kind_name(EventKind kind);  // "log", "progress", "result", "status"

// One message on the event channel. Which fields carry meaning depends on `kind`:
// Log uses `text`, Status uses `end`, Progress uses `processed` and `total`, Result uses `result`.
struct EngineEvent {
    EventKind kind = EventKind::Log;
    std::string text;
    JobEnd end = JobEnd::Completed;
    std::int64_t processed = 0;
    std::int64_t total = 0;
    FileResult result;

    static EngineEvent log(std::string text);
    static EngineEvent status(JobEnd end);
    static EngineEvent progress(std::int64_t processed, std::int64_t total);
    static EngineEvent file_result(FileResult result);

    bool operator==(const EngineEvent&) const = default;
};

// Unbounded thread-safe FIFO: every thread may put, one consumer takes without waiting.
class EventQueue {
public:
    void put(EngineEvent event);
    // Puts two events with one hand-over of the lock, next to each other.
    void put(EngineEvent first, EngineEvent second);
    // Moves every waiting event, in order, to the end of `out`; returns how many were taken.
    std::size_t take_all(std::vector<EngineEvent>& out);
    // Waits up to `timeout` for an event (for consumers that have nothing else to do).
    std::optional<EngineEvent> get_for(std::chrono::milliseconds timeout);
    bool empty() const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<EngineEvent> events_;
};

}  // namespace tessivar
