#pragma once

#include <string>
#include <vector>

#include "engine/settings/config.h"

namespace tessivar {

// The converter's option list for a job's configuration; the same for every file of the job.
std::vector<std::string> build_cli_options_from_config(const ConfigRecord& cfg);

}  // namespace tessivar
