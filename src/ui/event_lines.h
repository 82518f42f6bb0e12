#pragma once

#include <string>

#include <QString>

#include "engine/file_result.h"

namespace tessivar::ui {

// Texts arrive as UTF-8 bytes; invalid sequences become replacement characters.
QString from_engine_text(const std::string& text);

// A duration in seconds with exactly one decimal ("12.4").
QString duration_text(double seconds);

// "{STATUS}: {src} -> {note} ({duration}s)"
QString result_line(const FileResult& result);

// "STATUS: {text}"
QString status_line(const std::string& text);

// The local time stamp that starts every log-pane line: "%Y-%m-%d %H:%M:%S".
QString log_time_stamp();

}  // namespace tessivar::ui
