/*
 * Starts the verification and manifest jobs on the engine's job thread, with the same
 * one-at-a-time check as a backup. Neither takes the state lock, and settings are read inside the
 * job, so bad ones surface as a job failure.
 */
#include <utility>

#include "engine/dng_engine.h"
#include "engine/settings/job_settings.h"
#include "engine/verify/manifest_file.h"
#include "engine/verify/verify_outputs.h"

namespace tessivar {

bool DngEngine::start_verify(VerifyLimits limits, JobOverrides overrides) {
    if (refuse_while_running()) return false;
    return launch_job(std::move(overrides), [this, limits] {
        // The window follows a verification by its outputs, not by their bytes.
        VerifyBytes bytes;
        verify_outputs(job_settings(), limits, *event_queue, stop_event_, bytes);
    });
}

bool DngEngine::start_manifest(std::string manifest_path, JobOverrides overrides) {
    if (refuse_while_running()) return false;
    // The writer is not given the stop flag, so stop() does not cut a manifest short.
    return launch_job(std::move(overrides), [this, path = std::move(manifest_path)] {
        write_manifest(job_settings(), path, *event_queue);
    });
}

}  // namespace tessivar
