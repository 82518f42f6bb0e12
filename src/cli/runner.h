#pragma once

#include "cli/cli_options.h"

namespace tessivar::cli {

// Runs one job to its end, printing its events, and returns the exit status.
int run_backup(const CliOptions& options);

}  // namespace tessivar::cli
