#pragma once

#include <string>
#include <string_view>

namespace tessivar::cli {

// Collects whole lines and writes them to a file descriptor in one go per flush, so that a job
// with a million results costs a few large writes instead of a million small ones.
class OutputSink {
public:
    explicit OutputSink(int fd) : fd_(fd) {}

    void add_line(std::string_view line);
    bool empty() const { return buffer_.empty(); }
    void flush();

private:
    int fd_;
    std::string buffer_;
    bool broken_ = false;  // the reader went away; the job goes on without output
};

}  // namespace tessivar::cli
