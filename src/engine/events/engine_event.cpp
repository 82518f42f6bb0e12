/*
 * Builds the engine's events and carries them from producers to a consumer through a mutex-guarded
 * queue. Each factory sets the kind and the fields that belong to it, so a reader should look at
 * the kind first. Producers call put; consumers either drain everything with take_all or wait for
 * one event with get_for, and both keep arrival order.
 */
#include "engine/events/engine_event.h"

#include <utility>

namespace tessivar {

std::string_view event_kind_name(EventKind kind) {
    switch (kind) {
        case EventKind::Log:
            return "log";
        case EventKind::Progress:
            return "progress";
        case EventKind::Result:
            return "result";
        case EventKind::Status:
            return "status";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "log";
}

EngineEvent EngineEvent::log(std::string text) {
    EngineEvent event;
    event.kind = EventKind::Log;
    event.text = std::move(text);
    return event;
}

EngineEvent EngineEvent::status(JobEnd end) {
    EngineEvent event;
    event.kind = EventKind::Status;
    event.end = end;
    return event;
}

EngineEvent EngineEvent::progress(std::int64_t processed, std::int64_t total) {
    EngineEvent event;
    event.kind = EventKind::Progress;
    event.processed = processed;
    event.total = total;
    return event;
}

EngineEvent EngineEvent::file_result(FileResult result) {
    EngineEvent event;
    event.kind = EventKind::Result;
    event.result = std::move(result);
    return event;
}

void EventQueue::put(EngineEvent event) {
    bool was_empty = false;
    {
        std::lock_guard lock(mutex_);
        was_empty = events_.empty();
        events_.push_back(std::move(event));
    }
    // A waiting consumer can only be waiting for an empty queue.
    if (was_empty) ready_.notify_one();
}

// Both events go in under one lock, so no other producer's event can land between them and
// take_all never splits the pair.
void EventQueue::put(EngineEvent first, EngineEvent second) {
    bool was_empty = false;
    {
        std::lock_guard lock(mutex_);
        was_empty = events_.empty();
        events_.push_back(std::move(first));
        events_.push_back(std::move(second));
    }
    if (was_empty) ready_.notify_one();
}

std::size_t EventQueue::take_all(std::vector<EngineEvent>& out) {
    std::deque<EngineEvent> taken;
    {
        std::lock_guard lock(mutex_);
        // Swapping keeps the lock short: producers can go on while the events are moved out. They
        // are appended to what `out` holds, and the count covers the new ones only: 2 held and 3
        // taken leave 5 and return 3.
        taken.swap(events_);
    }
    out.reserve(out.size() + taken.size());
    for (auto& event : taken)
        out.push_back(std::move(event));
    return taken.size();
}

// Returns at once when an event is already queued, and nothing when the timeout passes with the
// queue still empty.
std::optional<EngineEvent> EventQueue::get_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return !events_.empty(); })) return std::nullopt;
    EngineEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

bool EventQueue::empty() const {
    std::lock_guard lock(mutex_);
    return events_.empty();
}

// The count is a snapshot that other threads may outdate as soon as the lock is released.
std::size_t EventQueue::size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

}  // namespace tessivar
