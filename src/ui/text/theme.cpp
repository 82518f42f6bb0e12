/*
 * Switches the whole application between a light and a dark look. set_appearance_mode() records
 * the mode, makes sure Fusion is the style, then installs a palette: the dark one is built here
 * colour by colour, the light one starts from the style's own. Both use the accent colour for
 * selections. The mode lives in one variable for the process, with no locking, and belongs to the
 * GUI thread like the QApplication calls.
 */
#include "ui/text/theme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "ui/text/app_constants.h"

namespace tessivar::ui {

namespace {

AppearanceMode current_mode = AppearanceMode::Light;

QPalette dark_palette() {
    const QColor window("#2b2b2b");
    const QColor base("#1f1f1f");
    const QColor text("#e6e6e6");
    const QColor disabled_text("#7a7a7a");
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor("#333333"));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled_text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor("#3a3a3a"));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor("#ffffff"));
    palette.setColor(QPalette::Light, QColor("#4a4a4a"));
    palette.setColor(QPalette::Midlight, QColor("#404040"));
    palette.setColor(QPalette::Mid, QColor("#303030"));
    palette.setColor(QPalette::Dark, QColor("#1a1a1a"));
    palette.setColor(QPalette::Shadow, QColor("#000000"));
    palette.setColor(QPalette::Highlight, QColor(ACCENT_COLOR));
    palette.setColor(QPalette::HighlightedText, QColor("#000000"));
    palette.setColor(QPalette::Link, QColor("#ffae4d"));
    // Setting a role without a group sets it for every group, so these disabled colours have to
    // come after the general ones or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled_text);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled_text);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled_text);
    return palette;
}

QPalette light_palette(QStyle* style) {
    QPalette palette = style->standardPalette();
    palette.setColor(QPalette::Highlight, QColor(ACCENT_COLOR));
    palette.setColor(QPalette::HighlightedText, QColor("#000000"));
    return palette;
}

}  // namespace

void set_appearance_mode(AppearanceMode mode) {
    current_mode = mode;
    QStyle* style = QApplication::style();
    // Fusion is created just when another style is in use, so switching modes again keeps the same
    // style object. QApplication takes ownership of the new one.
    if (style == nullptr || style->name().compare("fusion", Qt::CaseInsensitive) != 0) {
        style = QStyleFactory::create("Fusion");
        QApplication::setStyle(style);
    }
    // Comes after the style is settled, since the light palette is taken from it.
    QApplication::setPalette(mode == AppearanceMode::Dark ? dark_palette() : light_palette(style));
}

AppearanceMode appearance_mode() {
    return current_mode;
}

QString accent_button_style() {
    // Only the resting colour follows ACCENT_COLOR; the hover and pressed shades are written out
    // and need changing along with it.
    return QStringLiteral(
               "QPushButton { background-color: %1; color: #ffffff; border: none;"
               " border-radius: 6px; padding: 5px 12px; }"
               "QPushButton:hover { background-color: #e67a00; }"
               "QPushButton:pressed { background-color: #cc6d00; }")
        .arg(ACCENT_COLOR);
}

}  // namespace tessivar::ui
