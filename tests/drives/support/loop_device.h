#pragma once

#include <filesystem>
#include <string>

namespace tessivar::drives {

// An image file attached to a free loop device for as long as the object lives. The device is
// set to detach itself once its last user closes it, so a test that dies leaves none behind.
class LoopDevice {
public:
    explicit LoopDevice(const std::filesystem::path& image);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool attached() const { return fd_ >= 0; }
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
    std::string failure_;
};

}  // namespace tessivar::drives
