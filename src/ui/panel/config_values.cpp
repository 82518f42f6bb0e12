/*
 * Turns stored settings into what the panel's controls show, accepting values of another JSON type
 * than expected instead of failing on them.
 */
#include "ui/panel/config_values.h"

#include "ui/panel/entry_numbers.h"

namespace tessivar::ui {

QString entry_text(const ConfigRecord& cfg, const SettingKey& key) {
    const auto found = cfg.find(std::string(key.name));
    if (found == cfg.end()) return QString::fromStdString(key.default_text());
    // Strings are taken out directly, since dump() would wrap them in quotes.
    if (found->is_string()) return QString::fromUtf8(found->get_ref<const std::string&>());
    if (found->is_number_float()) return QString::fromStdString(format_real(found->get<double>()));
    // Without this case dump() would show the word "null".
    if (found->is_null()) return QString();
    // Integers and booleans end here: 8 shows as "8", true as "true".
    return QString::fromStdString(found->dump());
}

bool check_state(const ConfigRecord& cfg, const SettingKey& key) {
    return setting_on(cfg, key);
}

QString real_entry_text(const ConfigRecord& cfg, const SettingKey& key) {
    const double fallback = key.real_default;
    double value = fallback;
    const auto found = cfg.find(std::string(key.name));
    if (found != cfg.end()) {
        if (found->is_number()) {
            value = found->get<double>();
        } else if (found->is_string()) {
            // A number stored as text is parsed too; unreadable text gives the key's default.
            value =
                real_number_or(QString::fromUtf8(found->get_ref<const std::string&>()), fallback);
        }
    }
    return QString::fromStdString(format_real(value));
}

}  // namespace tessivar::ui
