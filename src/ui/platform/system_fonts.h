#pragma once

#include <QString>

namespace tessivar::ui {

// Whether text asked for in `family` is drawn in that family. Windows (and Wine) put another family
// in the place of a missing one behind Qt's back, also for names the font list carries, such as
// "MS Shell Dlg": Qt then measures one font while another is drawn. Elsewhere Qt matches families
// itself, so a family the font database lists is one it draws. Needs a QApplication.
bool font_family_present(const QString& family);

}  // namespace tessivar::ui
