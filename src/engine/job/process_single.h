#pragma once

#include <string>

#include "engine/events/file_result.h"
#include "engine/job/job_channel.h"
#include "engine/job/job_context.h"
#include "engine/settings/job_settings.h"

namespace tessivar {

// The per-file procedure: places one listed file in the destination, skips it when the state
// says it is unchanged since it was done, and otherwise hashes it and converts, copies or passes
// over it, recording the outcome. `dry_run` simulates the file's work even when the settings do
// not.
FileResult process_single(const std::string& src, const std::string& source_root,
                          const std::string& dest_root, const std::string& adobe_exe,
                          const Settings& settings, bool dry_run, JobContext& job,
                          const JobChannel& channel);

}  // namespace tessivar
