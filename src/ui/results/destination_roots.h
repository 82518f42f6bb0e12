#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/settings/config.h"

namespace tessivar::ui {

// The destination and the second destination of a job, in the form the engine begins its rows
// with; none when the job has no second destination.
std::vector<std::string> two_destinations(const ConfigRecord& cfg);

// Which of `roots` the output `path` lies under: the longest root it begins with, a root of "."
// holding every relative path; 0 when it lies under none.
std::size_t destination_index(std::string_view path, const std::vector<std::string>& roots);

}  // namespace tessivar::ui
