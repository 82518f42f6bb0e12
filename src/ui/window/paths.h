#pragma once

#include <filesystem>
#include <string>

#include <QString>

namespace tessivar::ui {

// Paths from and to the texts the window shows. Settings hold UTF-8 text; an empty text is kept
// empty here (callers decide whether it names the working directory).
std::filesystem::path path_from_text(const QString& text);
std::filesystem::path path_from_utf8(const std::string& text);
QString text_of_path(const std::filesystem::path& path);

// Whether something, a file or a folder, exists at `path`; any failure reads as no.
bool something_exists(const std::filesystem::path& path);

}  // namespace tessivar::ui
