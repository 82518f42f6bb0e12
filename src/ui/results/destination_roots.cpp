/*
 * Reads a job's two roots from its settings and finds the root that an output path belongs to.
 */
#include "ui/results/destination_roots.h"

#include "engine/settings/job_settings.h"
#include "engine/util/paths.h"

namespace tessivar::ui {

std::vector<std::string> two_destinations(const ConfigRecord& cfg) {
    Settings settings = read_settings(cfg);
    if (settings.second_dest.empty()) return {};
    return {std::move(settings.dest), std::move(settings.second_dest)};
}

std::size_t destination_index(std::string_view path, const std::vector<std::string>& roots) {
    std::size_t found = 0;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // The extra one stands for the separator, so "." scores 0, "out" 4 and "out/b" 6. On equal
        // scores the later root wins.
        const std::size_t length = roots[i] == "." ? 0 : roots[i].size() + 1;
        if (path_inside(path, roots[i]) && length >= longest) {
            found = i;
            longest = length;
        }
    }
    return found;
}

}  // namespace tessivar::ui
