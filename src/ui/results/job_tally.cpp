/*
 * Counts what a running job reports and hands the counts over as a summary when its closing status
 * arrives. Started jobs wait in a queue, and the counts belong to the one at the front, whose
 * roots also sort a verification's rows by destination. Jobs must therefore be started here in the
 * order they run, each before its first result.
 */
#include "ui/results/job_tally.h"

#include <utility>

#include "ui/results/destination_roots.h"

namespace tessivar::ui {

namespace {

JobEnding ending_of(JobEnd status, std::int64_t errors) {
    // The order of the tests matters: an interrupted job with 3 errors stays Interrupted, as
    // errors only choose between the two completed endings.
    if (status == JobEnd::Interrupted) return JobEnding::Interrupted;
    if (status == JobEnd::TimeLimitReached) return JobEnding::LimitReached;
    if (ended_in_failure(status)) return JobEnding::Failed;
    return errors > 0 || status == JobEnd::ProblemsFound ? JobEnding::CompletedWithErrors
                                                         : JobEnding::Completed;
}

std::vector<DestinationTally> tallies_of(const std::vector<std::string>& roots) {
    std::vector<DestinationTally> tallies;
    for (const std::string& root : roots)
        tallies.push_back({root});
    return tallies;
}

// Adds one result's outcome to counts of a whole job or of one destination.
template <typename Counts>
void add_outcome(Counts& counts, FileOutcome outcome) {
    // The special outcomes raise `errors` as well: 2 missing, 1 changed and 1 plain error make 4
    // errors.
    switch (outcome) {
        case FileOutcome::Error:
            ++counts.errors;
            break;
        case FileOutcome::Missing:
            ++counts.errors;
            ++counts.missing;
            break;
        case FileOutcome::Changed:
            ++counts.errors;
            ++counts.changed;
            break;
        case FileOutcome::Unreadable:
            ++counts.errors;
            ++counts.unreadable;
            break;
        default:
            break;
    }
}

}  // namespace

void JobTally::started(JobKind kind, QString note, std::vector<std::string> destinations) {
    // Tested before the push. If another job is still at the front, the counts are its own, and
    // finish() lays out these tallies later.
    if (started_.empty()) counted_.destinations = tallies_of(destinations);
    started_.push_back({kind, std::move(note), std::move(destinations)});
}

void JobTally::count(const FileResult& result) {
    ++counted_.files;
    add_outcome(counted_, result.status);
    // A verification's rows name outputs, each under its own destination.
    if (counted_.destinations.empty() || started_.front().kind != JobKind::Verify) return;
    // The index suits the tallies because they were built from the same roots in the same order.
    DestinationTally& destination =
        counted_.destinations[destination_index(result.src, started_.front().destinations)];
    ++destination.checked;
    add_outcome(destination, result.status);
}

void JobTally::progress(std::int64_t /*processed*/, std::int64_t total) {
    // The latest total replaces the earlier one; totals are not added up.
    counted_.total = total;
}

JobSummary JobTally::finish(JobEnd status) {
    JobSummary summary = std::move(counted_);
    // Moving leaves the plain counters at their old values, so they must be reset for the next
    // job.
    counted_ = {};
    if (!started_.empty()) {
        summary.kind = started_.front().kind;
        summary.note = std::move(started_.front().note);
        started_.pop_front();
    }
    summary.status = status;
    summary.ending = ending_of(status, summary.errors);
    // Comes after the pop, so the front is now the next job.
    if (!started_.empty()) counted_.destinations = tallies_of(started_.front().destinations);
    return summary;
}

}  // namespace tessivar::ui
