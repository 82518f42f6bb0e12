/*
 * Formats engine values as the text lines the window shows, decoding their UTF-8 bytes on the way.
 */
#include "ui/results/event_lines.h"

#include <cstdio>

#include <QDateTime>

namespace tessivar::ui {

// The length is passed on so that a null byte inside the text does not end it.
QString from_engine_text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString engine_word(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString duration_text(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
    return QString::fromLatin1(buffer);
}

QString result_line(const FileResult& result) {
    return engine_word(outcome_word(result.status)).toUpper() + QStringLiteral(": ") +
           from_engine_text(result.src) + QStringLiteral(" -> ") + from_engine_text(result.note) +
           QStringLiteral(" (") + duration_text(result.duration) + QStringLiteral("s)");
}

QString status_line(JobEnd end) {
    return QStringLiteral("STATUS: ") + engine_word(job_end_text(end));
}

QString log_time_stamp() {
    // In Qt's format MM is the month and mm the minute.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace tessivar::ui
