/*
 * Fixes the words of the file outcomes and the status texts of the job ends, along with the
 * answers of needs_attention, ended_clean and ended_in_failure. Each test loops over a table with
 * one row per value. A value added to either enumeration goes unchecked until it gets a row, since
 * nothing compares a table with its enumeration.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/events/file_outcome.h"
#include "engine/events/job_end.h"

namespace tessivar {
namespace {

// The words and texts are what events, lines and the verification records carry: they must not
// move by a byte.
TEST(OutcomeTexts, EveryFileOutcomeHasItsWord) {
    struct Case {
        FileOutcome outcome;
        std::string word;
        bool needs_attention;
    };
    const std::vector<Case> cases = {
        {FileOutcome::Converted, "converted", false},
        {FileOutcome::Copied, "copied", false},
        {FileOutcome::Skipped, "skipped", false},
        {FileOutcome::Error, "error", true},
        {FileOutcome::Ok, "ok", false},
        {FileOutcome::Missing, "missing", true},
        {FileOutcome::Changed, "changed", true},
        {FileOutcome::Unreadable, "unreadable", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome_word(c.outcome), c.word);
        // The word is added to the message because two differing booleans would not tell which row
        // failed.
        EXPECT_EQ(needs_attention(c.outcome), c.needs_attention) << c.word;
    }
}

TEST(OutcomeTexts, EveryJobEndHasItsStatusText) {
    struct Case {
        JobEnd end;
        std::string text;
        bool clean;
        bool failure;
    };
    // Clean and failure are not opposites: Interrupted, ProblemsFound and TimeLimitReached are
    // neither, so a job that did not end clean must not be taken for a failed one. The texts
    // starting with Errore are exactly those of the failures.
    const std::vector<Case> cases = {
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(job_end_text(c.end), c.text);
        EXPECT_EQ(ended_clean(c.end), c.clean) << c.text;
        EXPECT_EQ(ended_in_failure(c.end), c.failure) << c.text;
    }
}

}  // namespace
}  // namespace tessivar
