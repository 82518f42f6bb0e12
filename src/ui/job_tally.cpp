#include "ui/job_tally.h"

#include "ui/event_lines.h"
#include "ui/lang.h"

namespace tessivar::ui {

namespace {

JobEnding ending_of(JobEnd status, std::int64_t errors) {
    if (status == JobEnd::Interrupted) return JobEnding::Interrupted;
    if (ended_in_failure(status)) return JobEnding::Failed;
    return errors > 0 ? JobEnding::CompletedWithErrors : JobEnding::Completed;
}

}  // namespace

void JobTally::count(const FileResult& result) {
    ++files_;
    if (result.status == FileOutcome::Error) ++errors_;
}

void JobTally::progress(std::int64_t /*processed*/, std::int64_t total) {
    total_ = total;
}

JobSummary JobTally::finish(JobEnd status) {
    JobSummary summary{ending_of(status, errors_), files_, total_, errors_, status};
    *this = {};
    return summary;
}

QString job_summary_text(const JobSummary& summary, std::string_view lang) {
    const char* key = "notify_completed";
    switch (summary.ending) {
        case JobEnding::Completed:
            break;
        case JobEnding::CompletedWithErrors:
            key = "notify_errors";
            break;
        case JobEnding::Interrupted:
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

}  // namespace tessivar::ui
