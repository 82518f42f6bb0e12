/*
 * Builds the default record from the key table, lays one record over another, and decides whether
 * a value counts as on. The record keeps insertion order, so walking CONFIG_KEYS in sequence also
 * fixes the order in which the defaults are later written out. Both forms of setting_on look the
 * key up and leave the judgement to truth_value.
 */
#include "engine/settings/config.h"

namespace tessivar {

ConfigRecord make_default_config() {
    ConfigRecord cfg = ConfigRecord::object();
    for (const SettingKey& key : CONFIG_KEYS) {
        // This inserts a null member, which the switch then gives the type named in the table: 4
        // is stored as an integer and 1.0 as a real, a difference the formatter keeps.
        auto& value = cfg[std::string(key.name)];
        switch (key.type) {
            case SettingType::Text:
                value = std::string(key.text_default);
                break;
            case SettingType::Flag:
                value = key.flag_default;
                break;
            case SettingType::Whole:
                value = key.whole_default;
                break;
            case SettingType::Real:
                value = key.real_default;
                break;
        }
    }
    return cfg;
}

void merge_config(ConfigRecord& base, const ConfigRecord& over) {
    // Only members can be merged; anything else carries no keys to take over.
    if (!over.is_object()) return;
    // The merge is shallow: a nested object in `over` replaces the one in `base` as a whole.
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
            // Only the length counts, so the texts "false" and "0" are both on.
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
    // A key that is present but null is off, whatever the fallback says.
    return it == cfg.end() ? fallback : truth_value(*it);
}

bool setting_on(const ConfigRecord& cfg, const SettingKey& key) {
    if (!cfg.is_object()) return key.flag_default;
    auto it = cfg.find(std::string(key.name));
    return it == cfg.end() ? key.flag_default : truth_value(*it);
}

}  // namespace tessivar
