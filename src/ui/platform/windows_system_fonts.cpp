#include <QFont>
#include <QFontInfo>

#include "ui/platform/system_fonts.h"

namespace tessivar::ui {

// The font Windows hands out for the request names the family it really is.
bool font_family_present(const QString& family) {
    return !family.isEmpty() &&
           QFontInfo(QFont(family)).family().compare(family, Qt::CaseInsensitive) == 0;
}

}  // namespace tessivar::ui
