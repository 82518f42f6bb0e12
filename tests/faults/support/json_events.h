#pragma once

#include <string>
#include <vector>

namespace tessivar::faults {

struct ReportedResult {
    std::string src;
    std::string rel_folder;
    std::string status;
    std::string note;
};

// The result events of a runner's --json output. Every line must be one valid JSON array;
// `all_valid` turns false when one is not.
struct JsonReport {
    std::vector<ReportedResult> results;
    std::vector<std::string> logs;
    std::vector<std::string> statuses;
    bool all_valid = true;
    std::string first_invalid_line;

    const ReportedResult* find(const std::string& src) const;
};

JsonReport parse_json_output(const std::string& out);

// The names of a folder's entries in the order the file system lists them, the order in which
// the walk meets them.
std::vector<std::string> listing_order(const std::string& folder);

}  // namespace tessivar::faults
