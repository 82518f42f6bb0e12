/*
 * Counts the results of the running job and turns them into a summary and a notification text once
 * it ends. started() queues jobs, count() adds to the job at the front, and finish() takes that
 * job off and sets up the tallies for the next. Jobs must therefore be announced in the order they
 * run, with one finish() for each. The counts live in counted_, which holds one job at a time.
 */
#include "ui/job_tally.h"

#include <utility>

#include "ui/destination_roots.h"
#include "ui/event_lines.h"
#include "ui/lang.h"
#include "ui/verify_verdict.h"

namespace tessivar::ui {

namespace {

// The order decides: an interrupted job with 3 errors is Interrupted, not CompletedWithErrors.
JobEnding ending_of(JobEnd status, std::int64_t errors) {
    if (status == JobEnd::Interrupted) return JobEnding::Interrupted;
    if (status == JobEnd::TimeLimitReached) return JobEnding::LimitReached;
    if (ended_in_failure(status)) return JobEnding::Failed;
    // ProblemsFound counts as ending with errors even when no result was an error.
    return errors > 0 || status == JobEnd::ProblemsFound ? JobEnding::CompletedWithErrors
                                                         : JobEnding::Completed;
}

QString backup_summary_text(const JobSummary& summary, std::string_view lang) {
    const char* key = "notify_completed";
    switch (summary.ending) {
        case JobEnding::Completed:
            break;
        case JobEnding::CompletedWithErrors:
            key = "notify_errors";
            break;
        case JobEnding::Interrupted:
        case JobEnding::LimitReached:
            key = "notify_interrupted";
            break;
        case JobEnding::Failed:
            key = "notify_failed";
            break;
    }
    // The status goes in last, so its text is not searched for placeholders.
    const QString text =
        lang_text(lang, key)
            .replace(QStringLiteral("{n}"), QString::number(summary.files))
            .replace(QStringLiteral("{t}"), QString::number(summary.total))
            .replace(QStringLiteral("{e}"), QString::number(summary.errors))
            .replace(QStringLiteral("{status}"), engine_word(job_end_text(summary.status)));
    const QString copies = copies_text(summary, lang);
    return copies.isEmpty() ? text : text + QLatin1Char('\n') + copies;
}

// Keeps the order of the roots, so an index from destination_index fits both lists.
std::vector<DestinationTally> tallies_of(const std::vector<std::string>& roots) {
    std::vector<DestinationTally> tallies;
    for (const std::string& root : roots)
        tallies.push_back({root});
    return tallies;
}

// Adds one result's outcome to counts of a whole job or of one destination.
template <typename Counts>
void add_outcome(Counts& counts, FileOutcome outcome) {
    // The three specific outcomes also count as errors: one Missing and one Error give errors 2,
    // missing 1. Other outcomes add nothing.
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
    // With a job already queued, counted_ still belongs to that one, and finish() sets up the
    // tallies of its successor. The roots are read here before the next line moves them away.
    if (started_.empty()) counted_.destinations = tallies_of(destinations);
    started_.push_back({kind, std::move(note), std::move(destinations)});
}

void JobTally::count(const FileResult& result) {
    ++counted_.files;
    // Tallies exist only while a job is queued, so testing them first also keeps front() off an
    // empty queue.
    add_outcome(counted_, result.status);
    // A verification's rows name outputs, each under its own destination.
    if (counted_.destinations.empty() || started_.front().kind != JobKind::Verify) return;
    DestinationTally& destination =
        counted_.destinations[destination_index(result.src, started_.front().destinations)];
    ++destination.checked;
    add_outcome(destination, result.status);
}

void JobTally::progress(std::int64_t /*processed*/, std::int64_t total) {
    // Replaces the total instead of adding to it, so the latest report holds.
    counted_.total = total;
}

JobSummary JobTally::finish(JobEnd status) {
    JobSummary summary = std::move(counted_);
    // A moved-from value has no dependable content, so the counts are reset explicitly.
    counted_ = {};
    // Without an announced job, the summary keeps its default kind and note.
    if (!started_.empty()) {
        summary.kind = started_.front().kind;
        summary.note = std::move(started_.front().note);
        started_.pop_front();
    }
    summary.status = status;
    summary.ending = ending_of(status, summary.errors);
    if (!started_.empty()) counted_.destinations = tallies_of(started_.front().destinations);
    return summary;
}

QString job_summary_text(const JobSummary& summary, std::string_view lang) {
    switch (summary.kind) {
        case JobKind::Backup:
            return backup_summary_text(summary, lang);
        case JobKind::Verify:
            return verify_verdict(summary, lang);
        // A manifest job gets no text here, so the result is an empty string.
        case JobKind::Manifest:
            break;
    }
    return {};
}

// Complete only when the job ran to its end without a single error: every file is then in both
// destinations.
QString copies_text(const JobSummary& summary, std::string_view lang) {
    if (summary.kind != JobKind::Backup || summary.destinations.size() < 2 ||
        summary.status == JobEnd::Ready)
        return {};
    // Both tests are needed, since a job can reach Completed although single files failed.
    const bool complete = summary.status == JobEnd::Completed && summary.errors == 0;
    return lang_text(lang, complete ? "copies_complete" : "copies_incomplete");
}

}  // namespace tessivar::ui
