/*
 * Builds the text of log lines from the engine's results and status messages.
 */
#include "ui/event_lines.h"

#include <cstdio>

#include <QDateTime>

namespace tessivar::ui {

// Passing the size keeps text after an embedded zero byte.
QString from_engine_text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Rounds to one decimal, so 12.36 gives "12.4".
QString duration_text(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
    return QString::fromLatin1(buffer);
}

// Only the status is put in capitals; source and note keep their spelling.
QString result_line(const FileResult& result) {
    return from_engine_text(result.status).toUpper() + QStringLiteral(": ") +
           from_engine_text(result.src) + QStringLiteral(" -> ") + from_engine_text(result.note) +
           QStringLiteral(" (") + duration_text(result.duration) + QStringLiteral("s)");
}

QString status_line(const std::string& text) {
    return QStringLiteral("STATUS: ") + from_engine_text(text);
}

QString log_time_stamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace tessivar::ui
