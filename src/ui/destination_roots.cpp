/*
 * Finds the destination root an output path belongs to, by comparing text alone without looking at
 * the disk.
 */
#include "ui/destination_roots.h"

#include "engine/settings/job_settings.h"

namespace tessivar::ui {

namespace {

bool is_separator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

bool is_relative(std::string_view path) {
#ifdef _WIN32
    // A path with a drive letter, such as "C:a", does not count as relative.
    if (path.size() >= 2 && path[1] == ':') return false;
#endif
    return path.empty() || !is_separator(path.front());
}

// "/backup" holds "/backup/a.jpg", not "/backup2/a.jpg".
bool lies_under(std::string_view path, std::string_view root) {
    if (root == ".") return is_relative(path);
    if (root.empty() || path.size() <= root.size() || path.substr(0, root.size()) != root)
        return false;
    return is_separator(root.back()) || is_separator(path[root.size()]);
}

}  // namespace

std::vector<std::string> two_destinations(const ConfigRecord& cfg) {
    Settings settings = read_settings(cfg);
    if (settings.second_dest.empty()) return {};
    return {std::move(settings.dest), std::move(settings.second_dest)};
}

std::size_t destination_index(std::string_view path, const std::vector<std::string>& roots) {
    std::size_t found = 0;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // The longest matching root wins: "/b" scores 3 and "/b/c" scores 5, so "/b/c/x.jpg" goes
        // to the latter. "." scores 0 and yields to a named root. Equal roots give the later
        // index, no match gives 0.
        const std::size_t length = roots[i] == "." ? 0 : roots[i].size() + 1;
        if (lies_under(path, roots[i]) && length >= longest) {
            found = i;
            longest = length;
        }
    }
    return found;
}

}  // namespace tessivar::ui
