#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tessivar {

enum class SettingType { Text, Flag, Whole, Real };

// One key of the configuration, with the type its value has and the value it takes when absent.
// Only the member that matches `type` holds the default.
struct SettingKey {
    std::string_view name;
    SettingType type = SettingType::Text;
    std::string_view text_default;
    bool flag_default = false;
    int whole_default = 0;
    double real_default = 0.0;

    // The default as an entry shows it ("4", "1.0", "lossless").
    std::string default_text() const;
};

constexpr SettingKey text_key(std::string_view name, std::string_view fallback) {
    return {name, SettingType::Text, fallback, false, 0, 0.0};
}
constexpr SettingKey flag_key(std::string_view name, bool fallback) {
    return {name, SettingType::Flag, {}, fallback, 0, 0.0};
}
constexpr SettingKey whole_key(std::string_view name, int fallback) {
    return {name, SettingType::Whole, {}, false, fallback, 0.0};
}
constexpr SettingKey real_key(std::string_view name, double fallback) {
    return {name, SettingType::Real, {}, false, 0, fallback};
}

namespace setting {

inline constexpr SettingKey SOURCE = text_key("source", "");
inline constexpr SettingKey DEST = text_key("dest", "");
// Where the second copy goes; not among a new file's keys, so a file without it stays as it was.
inline constexpr SettingKey SECOND_DEST = text_key("second_dest", "");
inline constexpr SettingKey ADOBE = text_key("adobe", "");
inline constexpr SettingKey COPY_JPG_ONLY = flag_key("copy_jpg_only", true);
inline constexpr SettingKey COPY_XMP_ACR = flag_key("copy_xmp_acr", false);
inline constexpr SettingKey COPY_OTHER_MEDIA = flag_key("copy_other_media", false);
inline constexpr SettingKey COPY_DNG = flag_key("copy_dng", false);
inline constexpr SettingKey COMPRESS_TYPE = text_key("compress_type", "lossless");
inline constexpr SettingKey EMBED_RAW = flag_key("embed_raw", false);
inline constexpr SettingKey DNG_VERSION = text_key("dng_version", "1.7");
inline constexpr SettingKey CR_VERSION = text_key("cr_version", "15.3");
inline constexpr SettingKey SIDE_LIMIT = text_key("side_limit", "");
inline constexpr SettingKey FAST_LOAD = flag_key("fast_load", true);
inline constexpr SettingKey MP = flag_key("mp", false);
inline constexpr SettingKey PREVIEW = text_key("preview", "p1");
inline constexpr SettingKey WORKERS = whole_key("workers", 4);
inline constexpr SettingKey DRY_RUN = flag_key("dry_run", false);
inline constexpr SettingKey DB = text_key("db", "tessivar_state.db");
inline constexpr SettingKey LOG = text_key("log", "logs/tessivar.log");
inline constexpr SettingKey FOLLOW_SYMLINKS = flag_key("follow_symlinks", false);
inline constexpr SettingKey PAUSED_JOB = flag_key("paused_job", false);
inline constexpr SettingKey UI_REFRESH_RATE = real_key("ui_refresh_rate", 1.0);
// Added by the window only, so a new configuration file does not list it.
inline constexpr SettingKey LANG = text_key("lang", "it");

}  // namespace setting

// The keys of a new configuration file, in the order it lists them.
inline constexpr std::array<SettingKey, 22> CONFIG_KEYS{
    setting::SOURCE,       setting::DEST,
    setting::ADOBE,        setting::COPY_JPG_ONLY,
    setting::COPY_XMP_ACR, setting::COPY_OTHER_MEDIA,
    setting::COPY_DNG,     setting::COMPRESS_TYPE,
    setting::EMBED_RAW,    setting::DNG_VERSION,
    setting::CR_VERSION,   setting::SIDE_LIMIT,
    setting::FAST_LOAD,    setting::MP,
    setting::PREVIEW,      setting::WORKERS,
    setting::DRY_RUN,      setting::DB,
    setting::LOG,          setting::FOLLOW_SYMLINKS,
    setting::PAUSED_JOB,   setting::UI_REFRESH_RATE,
};

}  // namespace tessivar
