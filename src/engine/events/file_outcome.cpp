/*
 * Gives each outcome its word and its attention flag from one constant table, which the outcome's
 * own number indexes directly; the stream operator prints the same word.
 */
#include "engine/events/file_outcome.h"

#include <array>
#include <ostream>

namespace tessivar {

namespace {

struct OutcomeText {
    FileOutcome outcome;
    std::string_view word;
    bool needs_attention;
};

// Rows stand in the order of the enumerators, since text_of() takes the outcome's number as the
// index: Missing is number 5 and finds the sixth row.
constexpr std::array<OutcomeText, 8> OUTCOME_TEXTS{{
    {FileOutcome::Converted, "converted", false},
    {FileOutcome::Copied, "copied", false},
    {FileOutcome::Skipped, "skipped", false},
    {FileOutcome::Error, "error", true},
    {FileOutcome::Ok, "ok", false},
    {FileOutcome::Missing, "missing", true},
    {FileOutcome::Changed, "changed", true},
    {FileOutcome::Unreadable, "unreadable", true},
}};

constexpr const OutcomeText& text_of(FileOutcome outcome) {
    return OUTCOME_TEXTS[static_cast<std::size_t>(outcome)];
}

// A row left out would leave a last entry with outcome 0 at index 7, which stops the build here.
static_assert(
    [] {
        for (std::size_t i = 0; i < OUTCOME_TEXTS.size(); ++i) {
            if (static_cast<std::size_t>(OUTCOME_TEXTS[i].outcome) != i) return false;
        }
        return true;
    }(),
    "the table lists the outcomes in their order");

}  // namespace

std::string_view outcome_word(FileOutcome outcome) {
    return text_of(outcome).word;
}

bool needs_attention(FileOutcome outcome) {
    return text_of(outcome).needs_attention;
}

std::ostream& operator<<(std::ostream& out, FileOutcome outcome) {
    return out << outcome_word(outcome);
}

}  // namespace tessivar
