#include "ui/text/fonts.h"

#include <QApplication>
#include <QFontDatabase>

#include "ui/platform/system_fonts.h"
#include "ui/text/app_constants.h"

namespace tessivar::ui {

namespace {

// Sans families that come with Windows, with macOS or with most Linux systems, in that order.
constexpr const char* COMMON_SANS_FAMILIES[] = {
    "Segoe UI", "Tahoma",    "Arial",       "Verdana",         "Helvetica Neue", "Helvetica",
    "Roboto",   "Noto Sans", "DejaVu Sans", "Liberation Sans", "Cantarell",      "Ubuntu"};

QString present_family(const QString& wanted) {
    return choose_present_family(wanted,
                                 QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
                                 font_family_present);
}

// The choice for FONT_FAMILY is made once: the families do not change while the window runs.
const QString& chosen_window_family() {
    static const QString family = present_family(QString::fromUtf8(FONT_FAMILY));
    return family;
}

}  // namespace

QString choose_present_family(const QString& wanted, const QString& system_family,
                              const std::function<bool(const QString&)>& present) {
    if (present(wanted)) return wanted;
    if (!system_family.isEmpty() && present(system_family)) return system_family;
    for (const char* common : COMMON_SANS_FAMILIES) {
        const QString family = QString::fromUtf8(common);
        if (present(family)) return family;
    }
    return wanted;
}

QFont window_font(int point_size, bool bold) {
    QFont font(chosen_window_family(), point_size);
    font.setBold(bold);
    return font;
}

void use_installed_default_font() {
    QFont font = QApplication::font();
    const QString family = present_family(font.family());
    if (family == font.family()) return;
    font.setFamily(family);
    QApplication::setFont(font);
}

}  // namespace tessivar::ui
