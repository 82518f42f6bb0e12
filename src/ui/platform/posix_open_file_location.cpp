#include <QProcess>
#include <QStringList>

#include "ui/platform/open_file_location.h"

namespace tessivar::ui {

void open_file_location(const QString& path) {
#if defined(__APPLE__)
    const QString opener = QStringLiteral("open");
#else
    const QString opener = QStringLiteral("xdg-open");
#endif
    // No shell: blanks and quotes in the path reach the opener as one argument. Every failure
    // (opener missing, non-zero exit) is ignored.
    QProcess::execute(opener, QStringList{path});
}

}  // namespace tessivar::ui
