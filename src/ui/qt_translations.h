#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTranslator;

namespace tessivar::ui {

// Qt's own texts (the buttons of message boxes, the file choosers) in the interface language,
// from the catalogues Qt ships (Debian: qt6-translations-l10n). English needs none.
class QtTranslations {
public:
    QtTranslations();
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Puts the catalogues of `lang` in place of the current ones; false when none was found.
    bool use(std::string_view lang);

private:
    void remove_all();

    std::vector<std::unique_ptr<QTranslator>> installed_;
    std::string current_;
};

}  // namespace tessivar::ui
