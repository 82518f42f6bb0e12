#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/settings/config.h"

namespace tessivar {

// Where the converter is looked for when no path is configured, in order.
std::vector<std::string> default_converter_locations();

// The first of `provided_path` (when not empty) and the default locations that names an existing
// file-system entry, unchanged; nothing when none does.
std::optional<std::string> find_adobe_dng_converter(const std::string& provided_path = {});

// What ends a conversion that does not end by itself. Either way the converter's whole process
// group is sent SIGTERM, and SIGKILL `term_grace` later.
struct ConverterLimits {
    double time_limit_seconds = std::numeric_limits<double>::infinity();
    // Once this is set, the conversion has `stop_grace` left to finish.
    const std::atomic<bool>* stop = nullptr;
    std::chrono::milliseconds stop_grace{5000};
    std::chrono::milliseconds term_grace{2000};
};

enum class ConverterEnd { Exited, TimedOut, Stopped };

struct ConverterRun {
    int exit_code = 0;
    std::string stdout_text;  // trimmed
    std::string stderr_text;  // trimmed
    ConverterEnd ended = ConverterEnd::Exited;
};

// Whether `argument` reaches the converter byte for byte.
bool converter_can_take(const std::string& argument);

// Runs `program` with `arguments` directly (no shell), capturing both outputs whole, until it
// ends or `limits` end it. It runs in a process group of its own and dies with the calling
// thread. Throws std::runtime_error when the program cannot be started. Once it has started,
// `while_running` (when given) runs on this thread before the wait for its end.
ConverterRun run_converter(const std::string& program, const std::vector<std::string>& arguments,
                           const ConverterLimits& limits = {},
                           const std::function<void()>& while_running = {});

// The note of a conversion that `limits` ended, such as "converter timed out after 30 s".
std::string converter_end_note(ConverterEnd ended, const ConverterLimits& limits);

}  // namespace tessivar
