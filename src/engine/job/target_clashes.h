#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/fs/name_folding.h"
#include "engine/job/job_context.h"

namespace tessivar {

// Listed files whose output would land on the output of a file listed before them in the same
// destination folder (a.CR2 and a.NEF both give a.dng; so does a.dng itself when DNG files are
// copied). On a destination with `folding`, names that it takes for one name land on one output
// too (IMG_7.JPG and img_7.jpg on exFAT), and so do folders. Maps each such file to the file that
// owns the target.
std::unordered_map<std::string, std::string> find_target_clashes(
    const std::vector<std::string>& files, const CopySettings& settings, NameFolding folding = {});

}  // namespace tessivar
