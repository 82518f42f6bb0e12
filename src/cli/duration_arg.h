#pragma once

#include <optional>
#include <string_view>

namespace tessivar::cli {

// Seconds in a duration written as a number with an optional unit: "90s", "10m", "2h", "1.5h"
// or plain seconds ("600"). Nothing for any other text, and for a duration that is not positive.
std::optional<double> parse_duration(std::string_view text);

}  // namespace tessivar::cli
