#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dng_engine.h"
#include "engine/settings/config.h"

namespace tessivar::cli {

struct CliOptions {
    std::filesystem::path config = CONFIG_FILE;
    bool resume = false;
    bool json = false;
    bool quiet = false;  // only errors and the summary
    // Settings the command line gives for this run; the configuration file never sees them.
    JobOverrides overrides;
    // --verify: check the recorded outputs instead of running a backup.
    bool verify = false;
    std::optional<double> max_duration_seconds;
    bool cached = false;  // --cached: verify what the page cache holds
    // --manifest FILE: write the recorded outputs as sha1sum lines instead of running a backup.
    std::optional<std::filesystem::path> manifest;
};

struct ParsedArgs {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    CliOptions options;
    std::string error;  // why the arguments were refused, for UsageError
};

// Reads the arguments that follow the program name. SOURCE is checked against the file system,
// relative to the working directory.
ParsedArgs parse_args(const std::vector<std::string>& args);

// The manual page of the runner, printed by --help and (after the error) on a usage error.
std::string_view usage_text();

// "tessivar-cli 3.4".
std::string version_line();

}  // namespace tessivar::cli
