#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/events/file_result.h"
#include "engine/job/file_turn.h"
#include "engine/job/job_channel.h"
#include "engine/job/job_context.h"
#include "engine/settings/job_settings.h"

namespace tessivar {

// The per-file procedure: places one listed file in the destination, skips it when the state
// says it is unchanged since it was done, and otherwise hashes it and converts, copies or passes
// over it, recording the outcome. `dry_run` simulates the file's work even when the settings do
// not. `listed_index`, the file's place in the job's listing, finds what the job's prefetch
// asked ahead for it.
FileResult process_single(const std::string& src, const std::string& source_root,
                          const std::string& dest_root, const std::string& adobe_exe,
                          const Settings& settings, bool dry_run, JobContext& job,
                          const JobChannel& channel,
                          std::optional<std::size_t> listed_index = std::nullopt);

// The same procedure, handing back what is left once only a converted DNG remains to be put in
// place, so that the caller can start the next file meanwhile. What it hands back holds on to
// the referenced arguments, which must outlive it.
FileTurn begin_single(const std::string& src, const std::string& source_root,
                      const std::string& dest_root, const std::string& adobe_exe,
                      const Settings& settings, bool dry_run, JobContext& job,
                      const JobChannel& channel,
                      std::optional<std::size_t> listed_index = std::nullopt);

// The name of the output of the file `name` with the extension `ext`: a raw file's DNG, or the
// file's own name.
std::string output_name_of(std::string_view name, std::string_view ext);

}  // namespace tessivar
