#pragma once

#include <QString>

namespace tessivar::ui {

// Opens a file or folder with the desktop's default application. Never reports a failure.
void open_file_location(const QString& path);

}  // namespace tessivar::ui
