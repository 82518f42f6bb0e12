/*
 * Builds the path from the executable's folder, so the working directory plays no part.
 */
#include <QCoreApplication>

#include "ui/platform/qt_translations.h"

namespace tessivar::ui {

QString qt_translations_folder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
}

}  // namespace tessivar::ui
