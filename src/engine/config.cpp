#include "config.h"

namespace tessivar {

ConfigRecord make_default_config() {
    ConfigRecord cfg = ConfigRecord::object();
    cfg["source"] = "";
    cfg["dest"] = "";
    cfg["adobe"] = "";
    cfg["copy_jpg_only"] = true;
    cfg["copy_xmp_acr"] = false;
    cfg["copy_other_media"] = false;
    cfg["copy_dng"] = false;
    cfg["compress_type"] = "lossless";
    cfg["embed_raw"] = false;
    cfg["dng_version"] = "1.7";
    cfg["cr_version"] = "15.3";
    cfg["side_limit"] = "";
    cfg["fast_load"] = true;
    cfg["mp"] = false;
    cfg["preview"] = "p1";
    cfg["workers"] = 4;
    cfg["dry_run"] = false;
    cfg["db"] = "tessivar_state.db";
    cfg["log"] = "logs/tessivar.log";
    cfg["follow_symlinks"] = false;
    cfg["paused_job"] = false;
    cfg["ui_refresh_rate"] = 1.0;
    return cfg;
}

void merge_config(ConfigRecord& base, const ConfigRecord& over) {
    // Only members can be merged; anything else carries no keys to take over.
    if (!over.is_object()) return;
    for (const auto& [key, value] : over.items()) {
        // operator[] keeps an existing key at its place and appends a new one at the end.
        base[key] = value;
    }
}

bool truth_value(const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            return false;
        case Type::boolean:
            return value.get<bool>();
        case Type::number_integer:
            return value.get<std::int64_t>() != 0;
        case Type::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Type::number_float:
            // NaN compares unequal to zero and so counts as on.
            return value.get<double>() != 0.0;
        case Type::string:
            return !value.get_ref<const std::string&>().empty();
        case Type::array:
        case Type::object:
            return !value.empty();
        case Type::binary:
            return !value.get_binary().empty();
    }
    return false;
}

bool setting_on(const ConfigRecord& cfg, const std::string& key, bool fallback) {
    if (!cfg.is_object()) return fallback;
    auto it = cfg.find(key);
    return it == cfg.end() ? fallback : truth_value(*it);
}

}  // namespace tessivar
