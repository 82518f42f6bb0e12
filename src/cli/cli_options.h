#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config.h"

namespace tessivar::cli {

struct CliOptions {
    std::filesystem::path config = CONFIG_FILE;
    bool resume = false;
    bool json = false;
    // --verify: check the recorded outputs instead of running a backup.
    bool verify = false;
    std::optional<double> max_duration_seconds;
    bool cached = false;  // --cached: verify what the page cache holds
    // --manifest FILE: write the recorded outputs as sha1sum lines instead of running a backup.
    std::optional<std::filesystem::path> manifest;
};

struct ParsedArgs {
    enum class Action { Run, Help, UsageError };
    Action action = Action::Run;
    CliOptions options;
    std::string error;  // why the arguments were refused, for UsageError
};

// Reads the arguments that follow the program name.
ParsedArgs parse_args(const std::vector<std::string>& args);

// The manual page of the runner, printed by --help and (after the error) on a usage error.
std::string_view usage_text();

}  // namespace tessivar::cli
