#pragma once

#include <functional>

#include <QFont>
#include <QString>

namespace tessivar::ui {

// The family to draw `wanted` in: `wanted` itself when it is present, else the system's interface
// font when that is, else the first common sans family that is, else `wanted` as it is. A family
// the system would replace with another is no use: Qt measures the family it asked for while the
// system draws its stand-in, and text lands outside its field (Windows without Segoe UI, Wine).
QString choose_present_family(const QString& wanted, const QString& system_family,
                              const std::function<bool(const QString&)>& present);

// A font of the window: FONT_FAMILY, or a present family in its place. Needs a QApplication.
QFont window_font(int point_size, bool bold = false);

// Gives the application's default font, which every control without a font of its own uses, a
// present family in place of one that is not; its size stays. Needs a QApplication.
void use_installed_default_font();

}  // namespace tessivar::ui
