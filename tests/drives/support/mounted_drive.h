#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include "support/loop_device.h"

namespace tessivar::drives {

// The drives photographers carry, each formatted on an image file and mounted through the FUSE
// driver a Linux desktop uses for it.
enum class DriveKind { exfat, fat32, ntfs };

const char* drive_name(DriveKind kind);

// Why drives of this kind cannot be mounted here (not root, no loop devices, no FUSE, a
// formatting or mounting program missing), or nothing when they can.
std::optional<std::string> why_no_drive(DriveKind kind);

// A freshly formatted drive of `kind`, `size_bytes` large (a sparse image under `work`),
// mounted on `mount_point` for as long as the object lives. The driver runs as a child of this
// process and dies with it.
class MountedDrive {
public:
    MountedDrive(DriveKind kind, const std::filesystem::path& work,
                 const std::filesystem::path& mount_point, std::uint64_t size_bytes = 96ull << 20);
    ~MountedDrive();
    MountedDrive(const MountedDrive&) = delete;
    MountedDrive& operator=(const MountedDrive&) = delete;

    bool mounted() const { return driver_ > 0; }
    const std::string& failure() const { return failure_; }
    const std::filesystem::path& mount_point() const { return mount_point_; }
    DriveKind kind() const { return kind_; }

    // The cable pulled: the driver is killed, and every call on the mount fails with ENOTCONN
    // until it is unmounted.
    void pull_cable();
    // The drive taken away cleanly (a lazy unmount): the path is the empty folder below again,
    // while files already open on the drive stay usable.
    void eject();
    // Plugged in again after either: the same image mounted on the same folder. False, with
    // failure() set, when it does not come back.
    bool plug_in();

private:
    bool start_driver();
    void stop_driver();

    DriveKind kind_;
    std::filesystem::path image_;
    std::filesystem::path mount_point_;
    std::unique_ptr<LoopDevice> loop_;
    pid_t driver_ = -1;
    std::string failure_;
};

}  // namespace tessivar::drives
