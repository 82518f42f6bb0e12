#pragma once

#include "cli/cli_options.h"

namespace tessivar::cli {

// Verifies the recorded outputs of the configured destination, printing its events as a backup
// prints them, and returns the exit status: 0 every output checked was as recorded, 1 at least
// one was not, 2 the verification could not run, 3 interrupted.
int run_verify(const CliOptions& options);

// Writes the manifest of the configured destination; 0 when written, 2 otherwise.
int run_manifest(const CliOptions& options);

}  // namespace tessivar::cli
