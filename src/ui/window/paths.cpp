/*
 * Converts between Qt text, UTF-8 settings and filesystem paths; Windows goes through wide
 * strings, since a narrow string would be read there in the process's code page.
 */
#include "ui/window/paths.h"

#include <system_error>

namespace tessivar::ui {

std::filesystem::path path_from_text(const QString& text) {
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(text.toStdString());
#endif
}

std::filesystem::path path_from_utf8(const std::string& text) {
    return path_from_text(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

QString text_of_path(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    // Native names are bytes; invalid UTF-8 shows as replacement characters instead of throwing.
    const std::string& bytes = path.native();
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
#endif
}

bool something_exists(const std::filesystem::path& path) {
    std::error_code ignored;
    // With an error_code, exists() answers false on a failure, such as a folder that denies
    // access, instead of throwing.
    return !path.empty() && std::filesystem::exists(path, ignored);
}

}  // namespace tessivar::ui
