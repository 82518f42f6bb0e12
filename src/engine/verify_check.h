#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "file_outcome.h"

namespace tessivar {

// What re-reading one output found: ok, missing, changed (other bytes, another size, or no
// regular file in its place) or unreadable, and a note that says why.
struct OutputCheck {
    FileOutcome result = FileOutcome::Unreadable;
    std::string note;
};

// Re-reads the output at `path` and compares it with what was recorded of it. With
// `from_drive`, its cached pages are dropped before the read, so the bytes come from the drive
// where the system allows it, and again after it, so a verification does not push other work
// out of memory. `on_read` is told of every block read.
OutputCheck check_output(const std::string& path, std::int64_t recorded_size,
                         const std::string& recorded_sha1, bool from_drive,
                         const std::function<void(std::size_t bytes)>& on_read);

}  // namespace tessivar
