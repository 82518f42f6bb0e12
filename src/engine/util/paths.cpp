/*
 * Handles paths as UTF-8 text, and turns to std::filesystem only for relative paths outside the
 * root and for resolving links. path_value produces the normal form that the comparing and
 * splitting functions rely on: they match characters and do not normalise their input themselves.
 */
#include "engine/util/paths.h"

#include <filesystem>
#include <vector>

namespace tessivar {

namespace {

bool is_separator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

}  // namespace

std::string path_value(std::string_view path) {
    if (path.empty()) return {};
    std::string prefix;
    std::size_t pos = 0;
#ifdef _WIN32
    // The drive is kept apart from the components, so "C:a" stays distinct from "C:\a".
    if (path.size() >= 2 && path[1] == ':') {
        prefix.assign(path.substr(0, 2));
        pos = 2;
    }
#endif
    const bool absolute = pos < path.size() && is_separator(path[pos]);
    if (absolute) prefix += PATH_SEPARATOR;

    std::string out = prefix;
    // The first component gets no separator in front, as the prefix already holds the one an
    // absolute path needs: "/a//./b/" becomes "/a/b".
    bool first = true;
    while (pos < path.size()) {
        while (pos < path.size() && is_separator(path[pos]))
            ++pos;
        std::size_t end = pos;
        while (end < path.size() && !is_separator(path[end]))
            ++end;
        std::string_view part = path.substr(pos, end - pos);
        pos = end;
        if (part.empty() || part == ".") continue;
        if (!first) out += PATH_SEPARATOR;
        out.append(part);
        first = false;
    }
    // Text made of "." components alone, such as "./", ends up here.
    if (out.empty()) return ".";
    return out;
}

std::string join_path(std::string_view folder, std::string_view name) {
    if (folder.empty() || folder == ".") return std::string(name);
    // One allocation: paths are built for every listed file.
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    // A root folder already ends in a separator: "/" and "a" give "/a", not "//a".
    if (!is_separator(out.back())) out += PATH_SEPARATOR;
    out.append(name);
    return out;
}

std::string_view base_name(std::string_view path) {
    std::size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1]))
        --cut;
    return path.substr(cut);
}

std::string_view parent_folder_view(std::string_view path) {
    // Static, so that the returned view stays valid after the call.
    static constexpr char ROOT[] = {PATH_SEPARATOR, '\0'};
    std::size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1]))
        --cut;
    if (cut == 0) return ".";
    std::size_t end = cut - 1;
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    // Only separators stood before the name: for "/a" cut is 1 and end is 0, so the parent is the
    // root.
    if (end == 0) return ROOT;
    return path.substr(0, end);
}

std::string parent_folder(std::string_view path) {
    return std::string(parent_folder_view(path));
}

bool path_inside(std::string_view path, std::string_view folder) {
    if (folder == ".") {
#ifdef _WIN32
        if (path.size() >= 2 && path[1] == ':') return false;
#endif
        return !path.empty() && path != "." && !is_separator(path.front());
    }
    // The character after the prefix must be a separator, or "/backup2/a" would count as inside
    // "/backup". The root is the exception, as its own last character is the separator.
    return !folder.empty() && path.size() > folder.size() &&
           path.substr(0, folder.size()) == folder &&
           (is_separator(path[folder.size()]) || is_separator(folder.back()));
}

std::string relative_folder(std::string_view src, std::string_view root) {
    std::string_view rel;
    if (root == ".") {
        rel = src;
    } else if (path_inside(src, root)) {
        rel = src.substr(root.size());
        while (!rel.empty() && is_separator(rel.front()))
            rel.remove_prefix(1);
    } else {
        namespace fs = std::filesystem;
        // For a source outside the root the result climbs with "..": "/a/x.jpg" against "/b" gives
        // "../a/x.jpg", hence "../a". When no relative path exists the text is empty and the
        // folder becomes ".".
        const std::string lexical = path_text(fs_path(src).lexically_relative(fs_path(root)));
        return path_value(parent_folder(lexical));
    }
    return parent_folder(rel);
}

std::filesystem::path fs_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string resolved_folder(const std::string& dest_root) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(fs_path(dest_root));
    auto resolved = std::filesystem::weakly_canonical(absolute, error);
    // If the links cannot be resolved, the absolute path is tidied by its text alone.
    if (error) return path_value(path_text(absolute.lexically_normal()));
    return path_value(path_text(resolved));
}

}  // namespace tessivar
