#pragma once

#include <string>

#include <QString>

#include "engine/settings/config.h"

namespace tessivar::ui {

// What a text entry or editable combo box shows for the value of `key`: texts unchanged, numbers
// as their digits, the key's default when it is absent.
QString entry_text(const ConfigRecord& cfg, const SettingKey& key);

// Whether a check box bound to `key` starts ticked: the value's truth, the key's default when
// absent.
bool check_state(const ConfigRecord& cfg, const SettingKey& key);

// The refresh rate as the entry shows it: the stored value as a real number ("1.0").
QString real_entry_text(const ConfigRecord& cfg, const SettingKey& key);

}  // namespace tessivar::ui
