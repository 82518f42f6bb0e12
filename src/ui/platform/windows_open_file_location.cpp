#include <QDir>

#include <windows.h>

#include <shellapi.h>

#include "ui/platform/open_file_location.h"

namespace tessivar::ui {

void open_file_location(const QString& path) {
    const QString target = QDir::toNativeSeparators(path.isEmpty() ? QStringLiteral(".") : path);
    // The shell's default action, as a double-click in Explorer: a folder opens in Explorer, a
    // file in its program. ShellExecuteW returns once the program is on its way; it is not waited
    // for, and a failure (no program for the type) is ignored.
    ShellExecuteW(nullptr, nullptr, reinterpret_cast<const wchar_t*>(target.utf16()), nullptr,
                  nullptr, SW_SHOWNORMAL);
}

}  // namespace tessivar::ui
