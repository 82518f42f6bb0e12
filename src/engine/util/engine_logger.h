#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace tessivar {

inline constexpr const char* ENGINE_LOGGER_NAME = "tessivar_engine";

// The process-wide engine logger, at level INFO: bare message texts on standard error and, once
// a log file is set, every record with its time stamp and level appended to that file.
std::shared_ptr<spdlog::logger> engine_logger();

// Appends the logger's records to `path` from now on; the file is created on first use.
void set_engine_log_file(const std::filesystem::path& path);

// Keeps standard error to errors only, for a program that shows the same lines itself.
void set_engine_stderr_errors_only(bool errors_only);

void log_info(const std::string& text);
// An ERROR record of a failure told in `text` alone.
void log_error(const std::string& text);
// An ERROR record for a caught failure: the text, then the failure's kind and message.
void log_failure(const std::string& text, const std::exception& failure);

}  // namespace tessivar
