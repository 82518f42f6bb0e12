#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <QString>

namespace tessivar::ui {

using LangTexts = std::map<std::string, std::string, std::less<>>;

// Interface texts by language code ("it", "en") and key; both languages have the same keys.
extern const std::map<std::string, LangTexts, std::less<>> LANG;

// The text of `key` in `lang`; any language code other than "en" reads the Italian table.
QString lang_text(std::string_view lang, std::string_view key);

}  // namespace tessivar::ui
