/*
 * Asks Qt itself where its catalogues were installed, whatever folder the program runs from.
 */
#include <QLibraryInfo>

#include "ui/platform/qt_translations.h"

namespace tessivar::ui {

QString qt_translations_folder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

}  // namespace tessivar::ui
