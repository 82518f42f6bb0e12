#pragma once

#include <string>

#include <QString>

#include "engine/config.h"

namespace tessivar::ui {

// What a text entry or editable combo box shows for the value of `key`: texts unchanged, numbers
// as their digits, `fallback` when the key is absent.
QString entry_text(const ConfigRecord& cfg, const std::string& key, const QString& fallback);

// Whether a check box bound to `key` starts ticked: the value's truth, `fallback` when absent.
bool check_state(const ConfigRecord& cfg, const std::string& key, bool fallback);

// The refresh rate as the entry shows it: the stored value as a real number ("1.0").
QString real_entry_text(const ConfigRecord& cfg, const std::string& key, double fallback);

}  // namespace tessivar::ui
