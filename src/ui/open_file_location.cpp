#include "ui/open_file_location.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#ifdef _WIN32
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#endif

namespace tessivar::ui {

void open_file_location(const QString& path) {
#if defined(_WIN32)
    const QString native = path.isEmpty() ? QStringLiteral(".") : QDir::toNativeSeparators(path);
    // The shell's default action, as a double-click in the file manager; not waited for.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(native).absoluteFilePath()));
#else
#if defined(__APPLE__)
    const QString opener = QStringLiteral("open");
#else
    const QString opener = QStringLiteral("xdg-open");
#endif
    // No shell: blanks and quotes in the path reach the opener as one argument. Every failure
    // (opener missing, non-zero exit) is ignored.
    QProcess::execute(opener, QStringList{path});
#endif
}

}  // namespace tessivar::ui
