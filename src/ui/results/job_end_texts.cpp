/*
 * Turns a finished job's summary into text in a given language: one text for the notification and
 * a list of lines for the window. Both choose by the kind of job, leave verifications to the
 * verdict functions and share copies_text for backups. An empty result means that there is nothing
 * to say.
 */
#include "ui/results/job_end_texts.h"

#include "ui/results/event_lines.h"
#include "ui/results/verify_verdict.h"
#include "ui/text/lang.h"

namespace tessivar::ui {

namespace {

QString backup_summary_text(const JobSummary& summary, std::string_view lang) {
    const char* key = "notify_completed";
    switch (summary.ending) {
        case JobEnding::Completed:
            break;
        case JobEnding::CompletedWithErrors:
            key = "notify_errors";
            break;
        // Both endings share one text; only the {status} placeholder can carry the difference.
        case JobEnding::Interrupted:
        case JobEnding::LimitReached:
            key = "notify_interrupted";
            break;
        case JobEnding::Failed:
            key = "notify_failed";
            break;
    }
    // Each replacement runs over the result of the one before, so {status} comes last and its
    // words are not searched for the other placeholders. With 12 files of 15, "{n}/{t}" would
    // become "12/15".
    const QString text =
        lang_text(lang, key)
            .replace(QStringLiteral("{n}"), QString::number(summary.files))
            .replace(QStringLiteral("{t}"), QString::number(summary.total))
            .replace(QStringLiteral("{e}"), QString::number(summary.errors))
            .replace(QStringLiteral("{status}"), engine_word(job_end_text(summary.status)));
    const QString copies = copies_text(summary, lang);
    return copies.isEmpty() ? text : text + QLatin1Char('\n') + copies;
}

}  // namespace

QString job_summary_text(const JobSummary& summary, std::string_view lang) {
    switch (summary.kind) {
        case JobKind::Backup:
            return backup_summary_text(summary, lang);
        case JobKind::Verify:
            return verify_verdict(summary, lang);
        // A manifest is not announced, so it goes on to the empty text.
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
    // A backup interrupted after 5 files with 0 errors is still incomplete, since files it did not
    // reach may lack a copy.
    const bool complete = summary.status == JobEnd::Completed && summary.errors == 0;
    return lang_text(lang, complete ? "copies_complete" : "copies_incomplete");
}

QStringList closing_lines(const JobSummary& summary, std::string_view lang) {
    switch (summary.kind) {
        case JobKind::Backup: {
            const QString copies = copies_text(summary, lang);
            if (!copies.isEmpty()) return {copies};
            break;
        }
        case JobKind::Verify: {
            QStringList lines = verdict_lines(summary, lang);
            const QString next = verify_next_step(summary, lang);
            if (!next.isEmpty()) lines << next;
            return lines;
        }
        case JobKind::Manifest:
            // The note stored when the job started holds the lines to show, separated by line
            // breaks. A manifest that ended in another way adds none.
            if (summary.status == JobEnd::Completed) return summary.note.split(QLatin1Char('\n'));
            break;
    }
    return {};
}

}  // namespace tessivar::ui
