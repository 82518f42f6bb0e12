#pragma once

#include <string>

#include "engine/events/file_outcome.h"

namespace tessivar {

// The outcome of one source file.
struct FileResult {
    std::string src;         // the path as listed, not resolved
    std::string rel_folder;  // folder relative to the source root, "." for the root
    FileOutcome status = FileOutcome::Skipped;
    std::string note;
    double duration = 0.0;  // seconds

    bool operator==(const FileResult&) const = default;
};

}  // namespace tessivar
