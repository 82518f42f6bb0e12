#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace tessivar {

// How a job, a verification or the writing of a manifest ended: the closing "status" event.
enum class JobEnd : std::uint8_t {
    Completed,
    Ready,  // there was nothing to do
    Interrupted,
    Failed,
    SourceInvalid,
    DestinationInvalid,
    ConverterMissing,
    WineMissing,
    NothingRecorded,
    ProblemsFound,
    TimeLimitReached,
    DestinationLost,  // the drive went away in the middle of the job
    StateInUse,       // another job holds the state file
};

// The status text shown for the end ("Completato", "Errore: Wine non trovato" ...).
std::string_view job_end_text(JobEnd end);

// Whether the job did all it was asked to: completed, or found nothing to do.
bool ended_clean(JobEnd end);

// Whether the job could not do its work (every "Errore..." status).
bool ended_in_failure(JobEnd end);

std::ostream& operator<<(std::ostream& out, JobEnd end);

}  // namespace tessivar
