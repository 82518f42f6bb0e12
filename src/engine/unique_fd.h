#pragma once

#include <unistd.h>

namespace tessivar {

// Owns an open file descriptor and closes it when it goes.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes what it held and takes `fd` instead.
    void adopt(int fd) {
        reset();
        fd_ = fd;
    }
    // Closes now and reports a failure of the close itself (the last chance to see write errors).
    int close_checked() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

}  // namespace tessivar
