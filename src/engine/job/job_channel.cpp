/*
 * Reports a job's messages to both the event queue and the logger, and closes a refused or failed
 * job with a status event.
 */
#include "engine/job/job_channel.h"

#include "engine/util/engine_logger.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

void JobChannel::log(const std::string& text) const {
    try {
        events.put(EngineEvent::log(text));
    } catch (...) {
        // a failure to post never keeps the line from the logger
    }
    log_info(text);
}

void JobChannel::refuse(const std::string& why, JobEnd end) const {
    log(why);
    // Unlike the post inside `log`, a throw from this one reaches the caller.
    events.put(EngineEvent::status(end));
}

void JobChannel::report_failure(const std::exception& failure) const {
    const std::string message = failure_text(failure);
    log_failure("Errore job: " + message, failure);
    // Posted directly because `log` would also write the message to the logger, after
    // `log_failure` has taken it.
    events.put(EngineEvent::log("Errore job: " + message));
    events.put(EngineEvent::status(JobEnd::Failed));
    log("Engine terminato.");
}

}  // namespace tessivar
