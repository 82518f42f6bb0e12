#pragma once

#include <string>
#include <vector>

#include "engine/settings/config.h"

namespace tessivar {

inline constexpr const char* DEFAULT_DB_PATH = "tessivar_state.db";
inline constexpr const char* DEFAULT_LOG_PATH = "logs/tessivar.log";
inline constexpr int DEFAULT_WORKERS = setting::WORKERS.whole_default;
// A conversion that runs longer than this is taken for hung and ended.
inline constexpr double DEFAULT_CONVERTER_TIMEOUT_SECONDS = 30 * 60;

static_assert(setting::DB.text_default == DEFAULT_DB_PATH);
static_assert(setting::LOG.text_default == DEFAULT_LOG_PATH);

// Which kinds of file are copied beside the RAW files that are converted.
struct CopySettings {
    bool copy_dng = setting::COPY_DNG.flag_default;
    bool copy_jpg = setting::COPY_JPG_ONLY.flag_default;
    bool copy_xmp = setting::COPY_XMP_ACR.flag_default;
    bool copy_other_media = setting::COPY_OTHER_MEDIA.flag_default;
};

// The configuration's values, each read once by the rules of its key: what the engine, the
// window and the runner act on.
struct Settings {
    std::string source;  // path value, empty when unset
    std::string dest;    // path value, empty when unset
    // Where the second copy goes, a path value; empty for none.
    std::string second_dest;
    std::string adobe;  // the converter chosen, empty when none is
    CopySettings copies;
    bool embed_raw = setting::EMBED_RAW.flag_default;
    bool fast_load = setting::FAST_LOAD.flag_default;
    bool mp = setting::MP.flag_default;
    // The options every conversion passes, from compress_type to preview.
    std::vector<std::string> converter_options;
    int workers = DEFAULT_WORKERS;
    bool dry_run = setting::DRY_RUN.flag_default;
    std::string db_path;   // path value
    std::string log_path;  // path value
    bool follow_symlinks = setting::FOLLOW_SYMLINKS.flag_default;
    bool paused_job = setting::PAUSED_JOB.flag_default;
};

Settings read_settings(const ConfigRecord& cfg);

// A worker count read from any JSON value: whole numbers (texts included) as they are, reals cut
// toward zero, anything below 1 as 1; null and text that is no whole number as the default.
int worker_count(const ConfigRecord& cfg);

// The path value of a path setting: `fallback` when the key is missing or holds something that
// is no path (null, a number, an object ...).
std::string path_setting(const ConfigRecord& cfg, const std::string& key,
                         const std::string& fallback);

}  // namespace tessivar
