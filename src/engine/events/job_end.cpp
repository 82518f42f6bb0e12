/*
 * Looks up, by the number of a job's end, its Italian status text and the two flags that sort ends
 * into clean, failed and neither. The lookups share one constant table whose order is checked
 * while compiling, and printing an end to a stream writes its status text.
 */
#include "engine/events/job_end.h"

#include <array>
#include <ostream>

namespace tessivar {

namespace {

struct JobEndText {
    JobEnd end;
    std::string_view text;
    bool clean;
    bool failure;
};

// No row sets both flags. Interrupted, ProblemsFound and TimeLimitReached set neither, so "not
// clean" must not be read as "failed".
constexpr std::array<JobEndText, 13> JOB_END_TEXTS{{
    {JobEnd::Completed, "Completato", true, false},
    {JobEnd::Ready, "Pronto", true, false},
    {JobEnd::Interrupted, "Interrotto", false, false},
    {JobEnd::Failed, "Errore", false, true},
    {JobEnd::SourceInvalid, "Errore: sorgente non valida", false, true},
    {JobEnd::DestinationInvalid, "Errore: destinazione non valida", false, true},
    {JobEnd::ConverterMissing, "Errore: Adobe DNG Converter non trovato", false, true},
    {JobEnd::WineMissing, "Errore: Wine non trovato", false, true},
    {JobEnd::NothingRecorded, "Errore: nessun output registrato", false, true},
    {JobEnd::ProblemsFound, "Problemi trovati", false, false},
    {JobEnd::TimeLimitReached, "Limite di tempo raggiunto", false, false},
    {JobEnd::DestinationLost, "Errore: destinazione non più disponibile", false, true},
    {JobEnd::StateInUse, "Errore: file di stato in uso", false, true},
}};

// The number is used without a range check, so `end` must be one of the enumerators: WineMissing
// is 7 and reads the eighth row.
constexpr const JobEndText& text_of(JobEnd end) {
    return JOB_END_TEXTS[static_cast<std::size_t>(end)];
}

static_assert(
    [] {
        for (std::size_t i = 0; i < JOB_END_TEXTS.size(); ++i) {
            if (static_cast<std::size_t>(JOB_END_TEXTS[i].end) != i) return false;
        }
        return true;
    }(),
    "the table lists the ends in their order");

}  // namespace

std::string_view job_end_text(JobEnd end) {
    return text_of(end).text;
}

bool ended_clean(JobEnd end) {
    return text_of(end).clean;
}

bool ended_in_failure(JobEnd end) {
    return text_of(end).failure;
}

std::ostream& operator<<(std::ostream& out, JobEnd end) {
    return out << job_end_text(end);
}

}  // namespace tessivar
