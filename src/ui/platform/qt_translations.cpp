/*
 * Loads one Qt catalogue for a language and installs it in the application, taking out the
 * previous one first. The translators are owned here while the application holds bare pointers to
 * them, so they are removed from it before they are destroyed.
 */
#include "ui/platform/qt_translations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace tessivar::ui {

QtTranslations::QtTranslations() = default;

QtTranslations::~QtTranslations() {
    remove_all();
}

void QtTranslations::remove_all() {
    for (const auto& translator : installed_)
        QCoreApplication::removeTranslator(translator.get());
    installed_.clear();
}

bool QtTranslations::use(std::string_view lang) {
    // A repeated call answers from the earlier attempt: an empty list means that the catalogue
    // failed to load, and it is not tried again.
    if (lang == current_) return lang == "en" || !installed_.empty();
    remove_all();
    // Recorded before loading, so that a failure is remembered too.
    current_ = std::string(lang);
    if (lang == "en") return true;
    const QLocale locale(QString::fromLatin1(lang.data(), static_cast<qsizetype>(lang.size())));
    const QString folder = qt_translations_folder();
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed_.push_back(std::move(translator));
    return true;
}

}  // namespace tessivar::ui
