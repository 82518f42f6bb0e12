#include "ui/job_tally.h"

#include <utility>

#include "ui/event_lines.h"
#include "ui/lang.h"
#include "ui/verify_verdict.h"

namespace tessivar::ui {

namespace {

JobEnding ending_of(JobEnd status, std::int64_t errors) {
    if (status == JobEnd::Interrupted) return JobEnding::Interrupted;
    if (status == JobEnd::TimeLimitReached) return JobEnding::LimitReached;
    if (ended_in_failure(status)) return JobEnding::Failed;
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
    return lang_text(lang, key)
        .replace(QStringLiteral("{n}"), QString::number(summary.files))
        .replace(QStringLiteral("{t}"), QString::number(summary.total))
        .replace(QStringLiteral("{e}"), QString::number(summary.errors))
        .replace(QStringLiteral("{status}"), engine_word(job_end_text(summary.status)));
}

}  // namespace

void JobTally::started(JobKind kind, QString note) {
    started_.push_back({kind, std::move(note)});
}

void JobTally::count(const FileResult& result) {
    ++files_;
    switch (result.status) {
        case FileOutcome::Error:
            ++errors_;
            break;
        case FileOutcome::Missing:
            ++errors_;
            ++missing_;
            break;
        case FileOutcome::Changed:
            ++errors_;
            ++changed_;
            break;
        case FileOutcome::Unreadable:
            ++errors_;
            ++unreadable_;
            break;
        default:
            break;
    }
}

void JobTally::progress(std::int64_t /*processed*/, std::int64_t total) {
    total_ = total;
}

JobSummary JobTally::finish(JobEnd status) {
    Started job{JobKind::Backup, {}};
    if (!started_.empty()) {
        job = std::move(started_.front());
        started_.pop_front();
    }
    JobSummary summary{job.kind, ending_of(status, errors_),
                       files_,   total_,
                       errors_,  missing_,
                       changed_, unreadable_,
                       status,   std::move(job.note)};
    std::deque<Started> still_started = std::move(started_);
    *this = {};
    started_ = std::move(still_started);
    return summary;
}

QString job_summary_text(const JobSummary& summary, std::string_view lang) {
    switch (summary.kind) {
        case JobKind::Backup:
            return backup_summary_text(summary, lang);
        case JobKind::Verify:
            return verify_verdict(summary, lang);
        case JobKind::Manifest:
            break;
    }
    return {};
}

}  // namespace tessivar::ui
