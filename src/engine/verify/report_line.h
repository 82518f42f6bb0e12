#pragma once

#include <string>

#include "engine/events/engine_event.h"
#include "engine/util/engine_logger.h"

namespace tessivar {

// A line of a verification's or a manifest's report: in the window's log and in the log file.
inline void report_line(EventQueue& events, const std::string& text) {
    events.put(EngineEvent::log(text));
    log_info(text);
}

}  // namespace tessivar
