#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/events/file_outcome.h"
#include "engine/fs/file_io.h"

namespace tessivar {

// What re-reading one output found: ok, missing, changed (other bytes, another size, or no
// regular file in its place) or unreadable, and a note that says why.
struct OutputCheck {
    FileOutcome result = FileOutcome::Unreadable;
    std::string note;
};

// An output opened for its check. Opened a few outputs ahead of its turn, a small one has its
// reading from the drive started then, so that each worker keeps several reads on their way:
// for small outputs, waiting for the drive is most of a check.
struct OpenedOutput {
    std::string path;
    OpenFile file;
    int open_error = 0;
    bool pages_dropped = false;
};

OpenedOutput open_output(std::string path, std::int64_t recorded_size, bool from_drive);

// Re-reads an output opened by open_output and compares it with what was recorded of it. With
// `from_drive`, its cached pages are dropped before the read, so the bytes come from the drive
// where the system allows it, and again after it, so a verification does not push other work
// out of memory. `on_read` is told of every block read.
OutputCheck check_opened_output(OpenedOutput& output, std::int64_t recorded_size,
                                const std::string& recorded_sha1, bool from_drive,
                                const std::function<void(std::size_t bytes)>& on_read);

}  // namespace tessivar
