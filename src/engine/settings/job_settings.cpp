#include "engine/settings/job_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/settings/converter_options.h"
#include "engine/util/paths.h"

namespace tessivar {

namespace {

// A whole decimal number written in `text`, with an optional sign and blanks around it. A number
// too large for the type is held at the type's limit, which is far beyond any worker count.
std::optional<long long> whole_number_in(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    const bool negative = *begin == '-';
    if (negative || *begin == '+') ++begin;
    if (begin == end || *begin < '0' || *begin > '9') return std::nullopt;
    unsigned long long magnitude = 0;
    auto [ptr, ec] = std::from_chars(begin, end, magnitude);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range || magnitude > std::numeric_limits<long long>::max())
        return negative ? std::numeric_limits<long long>::min()
                        : std::numeric_limits<long long>::max();
    const auto number = static_cast<long long>(magnitude);
    return negative ? -number : number;
}

// A source or destination: empty when off; the default (empty) when it is no text.
std::string folder_setting(const ConfigRecord& cfg, const char* key) {
    auto it = cfg.find(key);
    if (it == cfg.end() || !truth_value(*it) || !it->is_string()) return {};
    return path_value(it->get<std::string>());
}

}  // namespace

int worker_count(const ConfigRecord& cfg) {
    auto it = cfg.find("workers");
    if (it == cfg.end()) return DEFAULT_WORKERS;
    long long count = DEFAULT_WORKERS;
    if (it->is_number_integer()) {
        count = it->is_number_unsigned() && it->get<unsigned long long>() > 1000000ULL
                    ? 1000000
                    : it->get<long long>();
    } else if (it->is_number_float()) {
        const double real = it->get<double>();
        // Bounded before the cast: a real outside the integer range has no integer to cut to.
        count = std::isfinite(real)
                    ? static_cast<long long>(std::trunc(std::clamp(real, -1e6, 1e6)))
                    : DEFAULT_WORKERS;
    } else if (it->is_boolean()) {
        count = it->get<bool>() ? 1 : 0;
    } else if (it->is_string()) {
        count = whole_number_in(it->get<std::string>()).value_or(DEFAULT_WORKERS);
    }
    if (count < 1) return 1;
    // More threads than this only queue on the same disk; it also bounds a mistyped huge value.
    return count > 256 ? 256 : static_cast<int>(count);
}

std::string path_setting(const ConfigRecord& cfg, const std::string& key,
                         const std::string& fallback) {
    auto it = cfg.find(key);
    if (it == cfg.end() || !it->is_string()) return path_value(fallback);
    const std::string value = it->get<std::string>();
    // An empty text names no file; as a path it reads as the working directory.
    return value.empty() ? std::string(".") : path_value(value);
}

Settings read_settings(const ConfigRecord& cfg) {
    Settings settings;
    settings.source = folder_setting(cfg, "source");
    settings.dest = folder_setting(cfg, "dest");
    settings.second_dest = folder_setting(cfg, "second_dest");
    auto adobe = cfg.find("adobe");
    if (adobe != cfg.end() && truth_value(*adobe) && adobe->is_string()) {
        settings.adobe = adobe->get<std::string>();
    }
    settings.copies.copy_dng = setting_on(cfg, setting::COPY_DNG);
    settings.copies.copy_jpg = setting_on(cfg, setting::COPY_JPG_ONLY);
    settings.copies.copy_xmp = setting_on(cfg, setting::COPY_XMP_ACR);
    settings.copies.copy_other_media = setting_on(cfg, setting::COPY_OTHER_MEDIA);
    settings.embed_raw = setting_on(cfg, setting::EMBED_RAW);
    settings.fast_load = setting_on(cfg, setting::FAST_LOAD);
    settings.mp = setting_on(cfg, setting::MP);
    settings.converter_options = build_cli_options_from_config(cfg);
    settings.workers = worker_count(cfg);
    settings.dry_run = setting_on(cfg, setting::DRY_RUN);
    settings.db_path = path_setting(cfg, "db", DEFAULT_DB_PATH);
    settings.log_path = path_setting(cfg, "log", DEFAULT_LOG_PATH);
    settings.follow_symlinks = setting_on(cfg, setting::FOLLOW_SYMLINKS);
    settings.paused_job = setting_on(cfg, setting::PAUSED_JOB);
    return settings;
}

}  // namespace tessivar
