#pragma once

#include "engine/job/job_channel.h"
#include "engine/settings/job_settings.h"

namespace tessivar {

// One backup job from start to end, on the calling thread: tests the source, the destination and
// the converter, lists the source tree, hands every file to a pool of `settings.workers` threads
// and reports each result as it finishes, then the summary and the closing status. A failure that
// ends the whole job is reported on `channel` as well.
void run_backup_job(const Settings& settings, double converter_timeout_seconds,
                    const JobChannel& channel);

}  // namespace tessivar
