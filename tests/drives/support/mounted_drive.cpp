#include "support/mounted_drive.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tessivar::drives {

namespace {

using namespace std::chrono_literals;

struct DriveTools {
    std::vector<std::string> format;  // the image's path is added at the end
    std::vector<std::string> driver;  // the device and the mount point are added at the end
};

// Each driver runs in the foreground, so that it is this process's child. NTFS is mounted with
// Windows's name rules, as desktops mount it.
DriveTools tools_of(DriveKind kind) {
    switch (kind) {
        case DriveKind::exfat:
            return {{"mkfs.exfat"}, {"mount.exfat-fuse", "-d"}};
        case DriveKind::fat32:
            return {{"mkfs.vfat", "-F", "32"}, {"fusefat", "-f", "-o", "rw+"}};
        case DriveKind::ntfs:
            return {{"mkntfs", "-F", "-Q"}, {"ntfs-3g", "-o", "no_detach,windows_names"}};
    }
    return {};
}

// Formatting and mounting programs live in sbin folders, which a test's PATH may lack.
std::optional<std::string> find_program(const std::string& name) {
    std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
    folders += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Starts `args` with its output discarded; it gets `parent_death_signal` when this process ends.
// The child's id, or -1.
pid_t start_program(const std::vector<std::string>& args, int parent_death_signal) {
    const std::optional<std::string> program = find_program(args.front());
    if (!program) return -1;
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::prctl(PR_SET_PDEATHSIG, parent_death_signal);
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(program->c_str(), argv.data());
    ::_exit(127);
}

bool wait_for_exit(pid_t child, std::chrono::milliseconds limit, int* status = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int ignored = 0;
    while (true) {
        const pid_t got = ::waitpid(child, status ? status : &ignored, WNOHANG);
        if (got == child || (got < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

bool run_program(const std::vector<std::string>& args, std::string& failure) {
    const pid_t child = start_program(args, SIGKILL);
    int status = 0;
    if (child < 0 || !wait_for_exit(child, 60s, &status)) {
        failure = args.front() + " could not be run";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = args.front() + " failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

// Whether `folder` is the root of a mount: it lives on another device than its parent.
bool is_mount_root(const fs::path& folder) {
    struct stat own {};
    struct stat parent {};
    return ::stat(folder.c_str(), &own) == 0 &&
           ::stat(folder.parent_path().c_str(), &parent) == 0 && own.st_dev != parent.st_dev;
}

}  // namespace

const char* drive_name(DriveKind kind) {
    switch (kind) {
        case DriveKind::exfat:
            return "exFAT";
        case DriveKind::fat32:
            return "FAT32";
        case DriveKind::ntfs:
            return "NTFS";
    }
    return "?";
}

std::optional<std::string> why_no_drive(DriveKind kind) {
    if (::geteuid() != 0) return std::string("loop devices and FUSE mounts need root");
    for (const char* device : {"/dev/loop-control", "/dev/fuse"}) {
        if (::access(device, R_OK | W_OK) != 0)
            return std::string(device) + " is missing or closed: " + std::strerror(errno);
    }
    const DriveTools tools = tools_of(kind);
    for (const auto& program : {tools.format.front(), tools.driver.front()}) {
        if (!find_program(program))
            return program + " is missing (scripts/install-deps.sh installs it)";
    }
    return std::nullopt;
}

MountedDrive::MountedDrive(DriveKind kind, const fs::path& work, const fs::path& mount_point,
                           std::uint64_t size_bytes)
    : kind_(kind),
      image_(work / (std::string(drive_name(kind)) + ".img")),
      mount_point_(mount_point) {
    if (auto why = why_no_drive(kind)) {
        failure_ = *why;
        return;
    }
    std::error_code error;
    fs::create_directories(work, error);
    fs::create_directories(mount_point_, error);
    {
        const int image = ::open(image_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (image < 0 || ::ftruncate(image, static_cast<off_t>(size_bytes)) != 0) {
            failure_ = "making " + image_.string() + ": " + std::strerror(errno);
            if (image >= 0) ::close(image);
            return;
        }
        ::close(image);
    }
    std::vector<std::string> format = tools_of(kind).format;
    format.push_back(image_.string());
    if (!run_program(format, failure_)) return;
    loop_ = std::make_unique<LoopDevice>(image_);
    if (!loop_->attached()) {
        failure_ = loop_->failure();
        return;
    }
    start_driver();
}

MountedDrive::~MountedDrive() {
    stop_driver();
    loop_.reset();
    std::error_code ignored;
    fs::remove(image_, ignored);
}

bool MountedDrive::start_driver() {
    std::vector<std::string> args = tools_of(kind_).driver;
    args.push_back(loop_->path());
    args.push_back(mount_point_.string());
    // Asked to end, a driver unmounts its drive itself. Killed while it is the last process of
    // this mount namespace, it would wait for ever on its own unmount (a drive on a block
    // device is unmounted synchronously), holding up every sync() of the machine.
    driver_ = start_program(args, SIGTERM);
    if (driver_ < 0) {
        failure_ = args.front() + " could not be started";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!is_mount_root(mount_point_)) {
        int status = 0;
        if (::waitpid(driver_, &status, WNOHANG) == driver_) {
            failure_ =
                args.front() + " ended without mounting (status " + std::to_string(status) + ")";
            driver_ = -1;
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            failure_ = args.front() + " did not mount within 20 s";
            stop_driver();
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    failure_.clear();
    return true;
}

void MountedDrive::stop_driver() {
    if (::umount2(mount_point_.c_str(), 0) != 0) ::umount2(mount_point_.c_str(), MNT_DETACH);
    if (driver_ <= 0) return;
    if (!wait_for_exit(driver_, 10s)) {
        ::kill(driver_, SIGKILL);
        wait_for_exit(driver_, 10s);
    }
    driver_ = -1;
}

void MountedDrive::pull_cable() {
    if (driver_ <= 0) return;
    ::kill(driver_, SIGKILL);
    wait_for_exit(driver_, 10s);
    driver_ = -1;
}

void MountedDrive::eject() {
    ::umount2(mount_point_.c_str(), MNT_DETACH);
}

bool MountedDrive::plug_in() {
    // Whatever is left of the last mount goes first: a dead mount, or a driver still serving
    // files that were open when the drive was ejected.
    stop_driver();
    return start_driver();
}

}  // namespace tessivar::drives
