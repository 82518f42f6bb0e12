#include "ui/text/fonts.h"

#include <QApplication>
#include <QFontDatabase>

#include "ui/text/app_constants.h"

namespace tessivar::ui {

namespace {

// Sans families that come with Windows, with macOS or with most Linux systems, in that order.
constexpr const char* COMMON_SANS_FAMILIES[] = {
    "Segoe UI", "Tahoma",    "Arial",       "Verdana",         "Helvetica Neue", "Helvetica",
    "Roboto",   "Noto Sans", "DejaVu Sans", "Liberation Sans", "Cantarell",      "Ubuntu"};

bool is_installed(const QString& family, const QStringList& installed) {
    return !family.isEmpty() && installed.contains(family, Qt::CaseInsensitive);
}

// The choice for FONT_FAMILY is made once: the families do not change while the window runs.
const QString& chosen_window_family() {
    static const QString family = installed_family(
        QString::fromUtf8(FONT_FAMILY),
        QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), QFontDatabase::families());
    return family;
}

}  // namespace

QString installed_family(const QString& wanted, const QString& system_family,
                         const QStringList& installed) {
    if (is_installed(wanted, installed)) return wanted;
    if (is_installed(system_family, installed)) return system_family;
    for (const char* common : COMMON_SANS_FAMILIES) {
        const QString family = QString::fromUtf8(common);
        if (is_installed(family, installed)) return family;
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
    const QString family = installed_family(
        font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
        QFontDatabase::families());
    if (family == font.family()) return;
    font.setFamily(family);
    QApplication::setFont(font);
}

}  // namespace tessivar::ui
