#pragma once

#include <string>
#include <string_view>

#include <QString>

#include "engine/events/file_result.h"
#include "engine/events/job_end.h"

namespace tessivar::ui {

// Texts arrive as UTF-8 bytes; invalid sequences become replacement characters.
QString from_engine_text(const std::string& text);

// One of the engine's fixed words or status texts (UTF-8).
QString engine_word(std::string_view text);

// A duration in seconds with exactly one decimal ("12.4").
QString duration_text(double seconds);

// "{STATUS}: {src} -> {note} ({duration}s)"
QString result_line(const FileResult& result);

// "STATUS: {text}", with the status text of `end`
QString status_line(JobEnd end);

// The local time stamp that starts every log-pane line: "%Y-%m-%d %H:%M:%S".
QString log_time_stamp();

}  // namespace tessivar::ui
