/*
 * Attaches an image file to a free loop device in the constructor and keeps that device's
 * descriptor open until the destructor closes it. A constructor that cannot finish throws nothing
 * of its own: it leaves the reason in the failure text and the descriptor at -1, which is what
 * attached() tests. Callers therefore check attached() before they use the path.
 */
#include "support/loop_device.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tessivar::drives {

namespace {

// Reads errno, so it has to run before the close() calls of a failure path, which may change it.
std::string system_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

LoopDevice::LoopDevice(const std::filesystem::path& image) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        failure_ = system_text("/dev/loop-control");
        return;
    }
    const int image_fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (image_fd < 0) {
        failure_ = system_text(image.string());
        ::close(control);
        return;
    }
    // Another process may take the free device between the two calls: ask again.
    for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            failure_ = system_text("LOOP_CTL_GET_FREE");
            break;
        }
        const std::string device = "/dev/loop" + std::to_string(number);
        const int device_fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (device_fd < 0) {
            failure_ = system_text(device);
            break;
        }
        // The kernel takes its own reference to the image here, which is why image_fd can be
        // closed at the end.
        if (::ioctl(device_fd, LOOP_SET_FD, image_fd) != 0) {
            failure_ = system_text("LOOP_SET_FD " + device);
            ::close(device_fd);
            if (errno == EBUSY) continue;
            break;
        }
        loop_info64 info{};
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(device_fd, LOOP_SET_STATUS64, &info) != 0) {
            failure_ = system_text("LOOP_SET_STATUS64 " + device);
            ::ioctl(device_fd, LOOP_CLR_FD, 0);
            ::close(device_fd);
            break;
        }
        fd_ = device_fd;
        path_ = device;
        // An earlier attempt may have left its message behind; success must not carry it.
        failure_.clear();
    }
    ::close(image_fd);
    ::close(control);
}

LoopDevice::~LoopDevice() {
    // With autoclear set, the device lets go of the image once this last user closes it.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tessivar::drives
