#pragma once

#include <optional>
#include <string>

#include "config.h"

namespace tessivar {

inline constexpr const char* DEFAULT_DB_PATH = "tessivar_state.db";
inline constexpr const char* DEFAULT_LOG_PATH = "logs/tessivar.log";
inline constexpr int DEFAULT_WORKERS = 4;
// A conversion that runs longer than this is taken for hung and ended.
inline constexpr double DEFAULT_CONVERTER_TIMEOUT_SECONDS = 30 * 60;

// What a job reads from its configuration snapshot, read once before any test.
struct JobSettings {
    std::string source;                    // path value, empty when unset
    std::string dest;                      // path value, empty when unset
    std::optional<std::string> converter;  // configured or found; nothing when neither
    int workers = DEFAULT_WORKERS;
    bool dry_run = false;
    std::string db_path;
    bool follow_symlinks = false;
    double converter_timeout_seconds = DEFAULT_CONVERTER_TIMEOUT_SECONDS;
};

JobSettings read_job_settings(const ConfigRecord& cfg);

// A worker count read from any JSON value: whole numbers (texts included) as they are, reals cut
// toward zero, anything below 1 as 1; null and text that is no whole number as the default.
int worker_count(const ConfigRecord& cfg);

// The path value of a path setting: `fallback` when the key is missing or holds something that
// is no path (null, a number, an object ...).
std::string path_setting(const ConfigRecord& cfg, const std::string& key,
                         const std::string& fallback);

}  // namespace tessivar
