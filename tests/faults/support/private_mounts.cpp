/*
 * Gives tests small file systems of their own: enter_private_mounts() first detaches the process
 * from the machine's mounts, then each TmpfsMount mounts, resizes, fills and finally unmounts one
 * tmpfs.
 */
#include "private_mounts.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tessivar::faults {

bool enter_private_mounts(std::string& why) {
    if (::unshare(CLONE_NEWNS) != 0) {
        why = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        return false;
    }
    // A new namespace starts with copies that may still share mount events with the original;
    // making them all private keeps the tests' mounts from spreading back.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("making / private: ") + std::strerror(errno);
        return false;
    }
    return true;
}

TmpfsMount::TmpfsMount(const std::filesystem::path& folder, std::size_t size_bytes, bool read_only)
    : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const std::string options = "size=" + std::to_string(size_bytes);
    const unsigned long flags = read_only ? MS_RDONLY : 0;
    // A refused mount does not throw; callers have to ask mounted() and can show failure().
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", flags, options.c_str()) != 0) {
        failure_ = "mount -t tmpfs " + folder_.string() + ": " + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
    // MNT_DETACH takes the mount away even while files on it are still open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool TmpfsMount::resize(std::size_t size_bytes) {
    const std::string options = "size=" + std::to_string(size_bytes);
    return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT, options.c_str()) == 0;
}

void TmpfsMount::fill_up(const std::string& name) const {
    const std::string path = (folder_ / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // Whole blocks fill most of the space quickly; single bytes then use up what is too small for
    // a block.
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

}  // namespace tessivar::faults
