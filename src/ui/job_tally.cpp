#include "ui/job_tally.h"

#include "ui/lang.h"

namespace tessivar::ui {

namespace {

JobEnding ending_of(std::string_view status, std::int64_t errors) {
    if (status == "Interrotto") return JobEnding::Interrupted;
    if (status.starts_with("Errore")) return JobEnding::Failed;
    return errors > 0 ? JobEnding::CompletedWithErrors : JobEnding::Completed;
}

}  // namespace

void JobTally::count(const FileResult& result) {
    ++files_;
    if (result.status == "error") ++errors_;
}

void JobTally::progress(std::int64_t /*processed*/, std::int64_t total) {
    total_ = total;
}

JobSummary JobTally::finish(std::string status) {
    JobSummary summary{ending_of(status, errors_), files_, total_, errors_, std::move(status)};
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
        .replace(QStringLiteral("{status}"), QString::fromStdString(summary.status));
}

}  // namespace tessivar::ui
