#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/process/child_process.h"

namespace tessivar {

// Where the converter is looked for when no path is configured, in order.
std::vector<std::string> default_converter_locations();

// The first of `provided_path` (when not empty) and the default locations that names an existing
// file-system entry, unchanged; nothing when none does.
std::optional<std::string> find_adobe_dng_converter(const std::string& provided_path = {});

// What ends a conversion that does not end by itself: the converter goes with every process it
// started.
using ConverterLimits = ProcessLimits;

using ConverterEnd = ProcessEnd;

struct ConverterRun {
    int exit_code = 0;
    std::string stdout_text;  // trimmed
    std::string stderr_text;  // trimmed
    ConverterEnd ended = ConverterEnd::Exited;
};

// Whether `argument` reaches the converter byte for byte.
bool converter_can_take(const std::string& argument);

// Runs `program` with `arguments` directly (no shell), capturing both outputs whole, until it
// ends or `limits` end it (see run_process). Throws std::system_error when the program cannot be
// started. Once it has started, `while_running` (when given) runs on this thread before the wait
// for its end.
ConverterRun run_converter(const std::string& program, const std::vector<std::string>& arguments,
                           const ConverterLimits& limits = {},
                           const std::function<void()>& while_running = {});

// The note of a conversion that `limits` ended, such as "converter timed out after 30 s".
std::string converter_end_note(ConverterEnd ended, const ConverterLimits& limits);

}  // namespace tessivar
