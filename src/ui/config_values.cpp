/*
 * Turns configuration values of different JSON types into the text or tick state a widget starts
 * with.
 */
#include "ui/config_values.h"

#include "ui/entry_numbers.h"

namespace tessivar::ui {

QString entry_text(const ConfigRecord& cfg, const std::string& key, const QString& fallback) {
    const auto found = cfg.find(key);
    if (found == cfg.end()) return fallback;
    if (found->is_string()) return QString::fromUtf8(found->get_ref<const std::string&>());
    if (found->is_number_float()) return QString::fromStdString(format_real(found->get<double>()));
    // A stored null empties the entry, while an absent key shows the fallback.
    if (found->is_null()) return QString();
    // Integers and booleans arrive here and show as JSON text, such as 3 or true.
    return QString::fromStdString(found->dump());
}

bool check_state(const ConfigRecord& cfg, const std::string& key, bool fallback) {
    return setting_on(cfg, key, fallback);
}

QString real_entry_text(const ConfigRecord& cfg, const std::string& key, double fallback) {
    // Stays in place when the key is absent or holds neither a number nor text.
    double value = fallback;
    const auto found = cfg.find(key);
    if (found != cfg.end()) {
        if (found->is_number()) {
            value = found->get<double>();
        } else if (found->is_string()) {
            value =
                real_number_or(QString::fromUtf8(found->get_ref<const std::string&>()), fallback);
        }
    }
    return QString::fromStdString(format_real(value));
}

}  // namespace tessivar::ui
