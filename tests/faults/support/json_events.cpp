/*
 * Turns the runner's line-by-line JSON output into a JsonReport, sorting each event by its first
 * element, and lists folders in raw directory order for comparison.
 */
#include "json_events.h"

#include <cstring>

#include <dirent.h>

#include <nlohmann/json.hpp>

#include "cli_child.h"

namespace tessivar::faults {

// Returns the first match, or null. The pointer leads into `results`, so it lasts only while the
// report lives unchanged.
const ReportedResult* JsonReport::find(const std::string& src) const {
    for (const auto& result : results) {
        if (result.src == src) return &result;
    }
    return nullptr;
}

JsonReport parse_json_output(const std::string& out) {
    JsonReport report;
    for (const auto& line : lines_of(out)) {
        nlohmann::json event;
        try {
            event = nlohmann::json::parse(line);
        } catch (const nlohmann::json::exception&) {
            // Tested before the flag is cleared, so a later broken line does not replace an
            // earlier one.
            if (report.all_valid) report.first_invalid_line = line;
            report.all_valid = false;
            continue;
        }
        if (!event.is_array() || event.empty() || !event[0].is_string()) {
            report.all_valid = false;
            continue;
        }
        const std::string kind = event[0];
        // The kind and five fields, of which the last is not kept. Unknown kinds or other lengths
        // are passed over without clearing all_valid.
        if (kind == "result" && event.size() == 6) {
            report.results.push_back({event[1], event[2], event[3], event[4]});
        } else if (kind == "log" && event.size() == 2) {
            report.logs.push_back(event[1]);
        } else if (kind == "status" && event.size() == 2) {
            report.statuses.push_back(event[1]);
        }
    }
    return report;
}

// Left unsorted on purpose of the order; a folder that cannot be opened gives an empty list.
std::vector<std::string> listing_order(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
            names.emplace_back(item->d_name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace tessivar::faults
