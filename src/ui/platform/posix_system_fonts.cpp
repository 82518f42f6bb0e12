/*
 * Looks the family up in Qt's font database, ignoring case; an empty name counts as absent.
 */
#include <QFontDatabase>
#include <QStringList>

#include "ui/platform/system_fonts.h"

namespace tessivar::ui {

bool font_family_present(const QString& family) {
    return !family.isEmpty() && QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

}  // namespace tessivar::ui
