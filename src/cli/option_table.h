#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli_options.h"

namespace tessivar::cli {

// One command-line option: how it is written, how --help shows it and what it does.
struct CommandOption {
    std::string_view name;        // "--workers"
    std::string_view short_name;  // "-n", or empty
    std::string_view value_name;  // "N"; empty for an option that takes no value
    std::string_view help;        // lines for --help, without the option's own column
    // Records the option (with its value); returns why the value is refused.
    std::optional<std::string> (*apply)(ParsedArgs& parsed, const std::string& value);
};

// Every option of the runner, in the order --help lists them.
std::span<const CommandOption> option_table();

}  // namespace tessivar::cli
