#include "cli/job_outcome.h"

namespace tessivar::cli {

void JobOutcome::note(const EngineEvent& event) {
    if (event.kind == EventKind::Status) {
        final_status_ = event.end;
    } else if (event.kind == EventKind::Result && event.result.status == FileOutcome::Error) {
        ++error_results_;
    }
}

int JobOutcome::exit_status() const {
    if (interrupted_ || final_status_ == JobEnd::Interrupted) return kExitInterrupted;
    // No status at all means the job thread ended on a failure of its own.
    if (!final_status_ || !ended_clean(*final_status_)) return kExitFailed;
    return error_results_ > 0 ? kExitFileErrors : kExitClean;
}

}  // namespace tessivar::cli
