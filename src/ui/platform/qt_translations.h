#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QString;
class QTranslator;

namespace tessivar::ui {

// Where Qt's catalogues are: Qt's own translations folder where the system installs Qt (Debian:
// qt6-translations-l10n); on Windows the "translations" folder beside the program, which holds
// the ones it ships with.
QString qt_translations_folder();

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
