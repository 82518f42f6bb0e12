/*
 * Turns a key's default into display text, reading only the member its type selects; reals go
 * through format_real, so 1.0 shows as "1.0".
 */
#include "engine/settings/config_keys.h"

#include "engine/settings/config.h"

namespace tessivar {

std::string SettingKey::default_text() const {
    switch (type) {
        case SettingType::Text:
            return std::string(text_default);
        case SettingType::Flag:
            return flag_default ? "true" : "false";
        case SettingType::Whole:
            return std::to_string(whole_default);
        case SettingType::Real:
            return format_real(real_default);
    }
    return {};
}

}  // namespace tessivar
