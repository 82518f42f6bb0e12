#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/job/job_context.h"

namespace tessivar {

// Listed files whose output would land on the output of a file listed before them in the same
// destination folder (a.CR2 and a.NEF both give a.dng; so does a.dng itself when DNG files are
// copied). Maps each such file to the file that owns the target.
std::unordered_map<std::string, std::string> find_target_clashes(
    const std::vector<std::string>& files, const CopySettings& settings);

}  // namespace tessivar
