/*
 * Turns the summary of a finished verification into sentences for the person. The ending picks a
 * text key, lang_text() fetches the template, and its placeholders are replaced with the counts.
 * verdict_lines() puts the overall sentence first and the destinations after it, and
 * verify_verdict() joins those same lines. verify_next_step() reads the same summary separately
 * and gives advice instead of findings.
 */
#include "ui/results/verify_verdict.h"

#include "ui/results/event_lines.h"
#include "ui/text/lang.h"

namespace tessivar::ui {

namespace {

// A template may use just some of the placeholders, as replacing an absent one changes nothing.
// {l} is what was left unchecked: a total of 120 with 100 files done gives 20.
QString filled(QString text, const JobSummary& summary) {
    return text.replace(QStringLiteral("{n}"), QString::number(summary.files))
        .replace(QStringLiteral("{t}"), QString::number(summary.total))
        .replace(QStringLiteral("{l}"), QString::number(summary.total - summary.files))
        .replace(QStringLiteral("{e}"), QString::number(summary.errors))
        .replace(QStringLiteral("{m}"), QString::number(summary.missing))
        .replace(QStringLiteral("{c}"), QString::number(summary.changed))
        .replace(QStringLiteral("{u}"), QString::number(summary.unreadable))
        .replace(QStringLiteral("{status}"), engine_word(job_end_text(summary.status)));
}

// What a verification of two destinations found under each; nothing for one destination, or when
// it did not run.
QStringList destination_verdicts(const JobSummary& summary, std::string_view lang) {
    QStringList lines;
    if (summary.destinations.size() < 2 || summary.ending == JobEnding::Failed) return lines;
    for (const DestinationTally& destination : summary.destinations) {
        // The order of the tests matters: errors are looked at last and win, so a destination with
        // 0 checked and 3 errors reports problems, not that nothing was checked.
        const char* key = "verify_dest_whole";
        if (destination.checked == 0) key = "verify_dest_none";
        if (destination.errors > 0) key = "verify_dest_problems";
        lines << lang_text(lang, key)
                     .replace(QStringLiteral("{dest}"), QString::fromUtf8(destination.root))
                     .replace(QStringLiteral("{n}"), QString::number(destination.checked))
                     .replace(QStringLiteral("{e}"), QString::number(destination.errors))
                     .replace(QStringLiteral("{m}"), QString::number(destination.missing))
                     .replace(QStringLiteral("{c}"), QString::number(destination.changed))
                     .replace(QStringLiteral("{u}"), QString::number(destination.unreadable));
    }
    return lines;
}

// The switch has no default, so a compiler can warn when an ending is added without a text; until
// then it would read as whole, the starting key.
QString overall_verdict(const JobSummary& summary, std::string_view lang) {
    const char* key = "verify_whole";
    switch (summary.ending) {
        case JobEnding::Completed:
            break;
        case JobEnding::CompletedWithErrors:
            key = "verify_problems";
            break;
        case JobEnding::Interrupted:
            key = "verify_interrupted";
            break;
        case JobEnding::LimitReached:
            key = "verify_limit_reached";
            break;
        case JobEnding::Failed:
            key = "verify_not_run";
            break;
    }
    return filled(lang_text(lang, key), summary);
}

}  // namespace

QStringList verdict_lines(const JobSummary& summary, std::string_view lang) {
    // Two destinations give three lines; a single destination, or a job that failed, gives just
    // the overall one.
    return QStringList{overall_verdict(summary, lang)} + destination_verdicts(summary, lang);
}

QString verify_verdict(const JobSummary& summary, std::string_view lang) {
    return verdict_lines(summary, lang).join(QLatin1Char('\n'));
}

// The ending decides first; a failed job leaves the switch, and its status then tells which cause
// it had.
QString verify_next_step(const JobSummary& summary, std::string_view lang) {
    switch (summary.ending) {
        case JobEnding::Completed:
            return {};
        case JobEnding::CompletedWithErrors:
            // With two copies, one that is whole fills the other.
            return lang_text(lang, summary.destinations.size() > 1 ? "verify_next_problems_two"
                                                                   : "verify_next_problems")
                .replace(QStringLiteral("{start}"), lang_text(lang, "start"));
        case JobEnding::Interrupted:
        case JobEnding::LimitReached:
            // The word for the action comes from the language table too, so the advice follows
            // that entry when it is reworded.
            return lang_text(lang, "verify_next_continue")
                .replace(QStringLiteral("{verify}"), lang_text(lang, "verify"));
        case JobEnding::Failed:
            break;
    }
    if (summary.status == JobEnd::NothingRecorded) return lang_text(lang, "verify_next_nothing");
    if (summary.status == JobEnd::DestinationInvalid) return lang_text(lang, "verify_next_dest");
    // Other causes of failure have no advice, and the caller gets an empty text.
    return {};
}

}  // namespace tessivar::ui
