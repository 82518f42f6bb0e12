#pragma once

#include <optional>
#include <string>

#include "engine/events/engine_event.h"

namespace tessivar::cli {

// A number with one decimal, independent of the process locale ("0.0", "12.3").
std::string format_one_decimal(double seconds);

// The line of the default output for `event`, without the line break; nothing for "progress"
// events, which only drive the progress bar.
std::optional<std::string> text_line(const EngineEvent& event);

// The event as one compact JSON array, without the line break. Bytes that are not valid UTF-8
// are replaced rather than refused, since file names may hold any bytes.
std::string json_line(const EngineEvent& event);

}  // namespace tessivar::cli
