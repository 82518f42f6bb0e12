/*
 * Buffers finished lines and writes them out on flush, until a failed write ends all further
 * output.
 */
#include "cli/output_sink.h"

#include <cerrno>

#include "cli/console.h"

namespace tessivar::cli {

void OutputSink::add_line(std::string_view line) {
    if (broken_) return;
    buffer_.append(line);
    buffer_.push_back('\n');
}

void OutputSink::flush() {
    std::string_view rest = buffer_;
    while (!rest.empty() && !broken_) {
        const std::int64_t written = write_some(fd_, rest);
        if (written < 0) {
            // An interrupted write took no bytes, so the same rest is tried again.
            if (errno == EINTR) continue;
            broken_ = true;
        } else {
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    buffer_.clear();
}

}  // namespace tessivar::cli
