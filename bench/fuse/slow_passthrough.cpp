// A folder shown through FUSE with every status call made slower and nothing cached: a stand-in
// for a NAS, where each status call is a round trip over the network, or for a memory card in its
// reader, which hands out its bytes at a few tens of megabytes a second.
//
//   bench_slow_passthrough [OPTIONS] FOLDER MOUNT_POINT [FUSE OPTIONS]
//
//   --status-ms=N       each status call takes N ms more (default 1, the NAS)
//   --read-rate=MB      reads pass at MB megabytes (10^6 bytes) a second in all, one after
//                       another as on one device (default: the folder's own speed)
//   --count-reads=FILE  FILE holds the number of bytes read so far, brought up to date before
//                       each read is answered
//   --uncached          every read a program makes comes here, none answered from the kernel's
//                       cache, so that a file read twice counts twice
//
// Runs in the background until MOUNT_POINT is unmounted. Serves several calls at once, as a NAS
// does.
#define FUSE_USE_VERSION 31

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "read_meter.h"

namespace {

int root_fd = -1;
std::chrono::milliseconds status_delay{1};
bool uncached = false;
ReadMeter reads;

// A path below the mount point as a path below the folder, for the *at() calls.
const char* below(const char* path) {
    return path[1] == '\0' ? "." : path + 1;
}

int fail() {
    return -errno;
}

void* on_init(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->direct_io = uncached ? 1 : 0;
    return nullptr;
}

int on_getattr(const char* path, struct stat* status, fuse_file_info* file) {
    if (status_delay.count() > 0) std::this_thread::sleep_for(status_delay);
    const int result = file ? ::fstat(static_cast<int>(file->fh), status)
                            : ::fstatat(root_fd, below(path), status, AT_SYMLINK_NOFOLLOW);
    return result == 0 ? 0 : fail();
}

int on_readlink(const char* path, char* buffer, size_t size) {
    const ssize_t length = ::readlinkat(root_fd, below(path), buffer, size - 1);
    if (length < 0) return fail();
    buffer[length] = '\0';
    return 0;
}

int on_mkdir(const char* path, mode_t mode) {
    return ::mkdirat(root_fd, below(path), mode) == 0 ? 0 : fail();
}

int on_unlink(const char* path) {
    return ::unlinkat(root_fd, below(path), 0) == 0 ? 0 : fail();
}

int on_rmdir(const char* path) {
    return ::unlinkat(root_fd, below(path), AT_REMOVEDIR) == 0 ? 0 : fail();
}

int on_symlink(const char* target, const char* path) {
    return ::symlinkat(target, root_fd, below(path)) == 0 ? 0 : fail();
}

int on_rename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) return -EINVAL;
    return ::renameat(root_fd, below(from), root_fd, below(to)) == 0 ? 0 : fail();
}

int on_link(const char* existing, const char* path) {
    return ::linkat(root_fd, below(existing), root_fd, below(path), 0) == 0 ? 0 : fail();
}

int on_chmod(const char* path, mode_t mode, fuse_file_info* file) {
    const int result = file ? ::fchmod(static_cast<int>(file->fh), mode)
                            : ::fchmodat(root_fd, below(path), mode, 0);
    return result == 0 ? 0 : fail();
}

int on_chown(const char* path, uid_t user, gid_t group, fuse_file_info* file) {
    const int result = file ? ::fchown(static_cast<int>(file->fh), user, group)
                            : ::fchownat(root_fd, below(path), user, group, AT_SYMLINK_NOFOLLOW);
    return result == 0 ? 0 : fail();
}

int on_truncate(const char* path, off_t size, fuse_file_info* file) {
    if (file) return ::ftruncate(static_cast<int>(file->fh), size) == 0 ? 0 : fail();
    const int fd = ::openat(root_fd, below(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail();
    const int result = ::ftruncate(fd, size) == 0 ? 0 : fail();
    ::close(fd);
    return result;
}

int on_utimens(const char* path, const struct timespec times[2], fuse_file_info* file) {
    const int result = file ? ::futimens(static_cast<int>(file->fh), times)
                            : ::utimensat(root_fd, below(path), times, AT_SYMLINK_NOFOLLOW);
    return result == 0 ? 0 : fail();
}

int on_open(const char* path, fuse_file_info* file) {
    const int fd = ::openat(root_fd, below(path), file->flags | O_CLOEXEC);
    if (fd < 0) return fail();
    file->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int on_create(const char* path, mode_t mode, fuse_file_info* file) {
    const int fd = ::openat(root_fd, below(path), file->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return fail();
    file->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int on_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    const ssize_t got = ::pread(static_cast<int>(file->fh), buffer, size, offset);
    if (got < 0) return fail();
    reads.pass(static_cast<std::size_t>(got));
    return static_cast<int>(got);
}

int on_write(const char*, const char* data, size_t size, off_t offset, fuse_file_info* file) {
    const ssize_t put = ::pwrite(static_cast<int>(file->fh), data, size, offset);
    return put < 0 ? fail() : static_cast<int>(put);
}

int on_statfs(const char*, struct statvfs* status) {
    return ::fstatvfs(root_fd, status) == 0 ? 0 : fail();
}

int on_release(const char*, fuse_file_info* file) {
    ::close(static_cast<int>(file->fh));
    return 0;
}

int on_fsync(const char*, int data_only, fuse_file_info* file) {
    const int fd = static_cast<int>(file->fh);
    return (data_only ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : fail();
}

int on_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
    const int fd = ::openat(root_fd, below(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail();
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return fail();
    }
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status {};
        status.st_ino = entry->d_ino;
        status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    ::closedir(folder);
    return 0;
}

fuse_operations operations() {
    fuse_operations ops{};
    ops.getattr = on_getattr;
    ops.readlink = on_readlink;
    ops.mkdir = on_mkdir;
    ops.unlink = on_unlink;
    ops.rmdir = on_rmdir;
    ops.symlink = on_symlink;
    ops.rename = on_rename;
    ops.link = on_link;
    ops.chmod = on_chmod;
    ops.chown = on_chown;
    ops.truncate = on_truncate;
    ops.open = on_open;
    ops.read = on_read;
    ops.write = on_write;
    ops.statfs = on_statfs;
    ops.release = on_release;
    ops.fsync = on_fsync;
    ops.readdir = on_readdir;
    ops.init = on_init;
    ops.create = on_create;
    ops.utimens = on_utimens;
    return ops;
}

struct Options {
    double read_rate = 0;
    std::string count_file;
    std::vector<char*> rest;  // the program's name, then what is not ours, in order
};

// Takes out the options of this program; false on one it cannot read.
bool read_options(int argc, char** argv, Options& options) {
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value_of = [&](std::string_view name) -> const char* {
            return arg.starts_with(name) ? argv[i] + name.size() : nullptr;
        };
        char* end = nullptr;
        if (const char* ms = value_of("--status-ms=")) {
            status_delay = std::chrono::milliseconds(std::strtol(ms, &end, 10));
            if (*ms == '\0' || *end != '\0' || status_delay.count() < 0) return false;
        } else if (const char* rate = value_of("--read-rate=")) {
            options.read_rate = std::strtod(rate, &end);
            if (*rate == '\0' || *end != '\0' || !(options.read_rate > 0)) return false;
        } else if (const char* file = value_of("--count-reads=")) {
            options.count_file = file;
            if (options.count_file.empty()) return false;
        } else if (arg == "--uncached") {
            uncached = true;
        } else {
            options.rest.push_back(argv[i]);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!read_options(argc, argv, options) || options.rest.size() < 3) {
        std::fprintf(stderr,
                     "usage: %s [--status-ms=N] [--read-rate=MB] [--count-reads=FILE] [--uncached] "
                     "FOLDER MOUNT_POINT [FUSE OPTIONS]\n",
                     argv[0]);
        return 64;
    }
    const char* folder = options.rest[1];
    root_fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        std::perror(folder);
        return 1;
    }
    if (!reads.start(options.read_rate * 1e6, options.count_file)) {
        std::perror(options.count_file.c_str());
        return 1;
    }
    // FUSE sees the program's name, the mount point and the options; not the folder.
    options.rest.erase(options.rest.begin() + 1);
    options.rest.push_back(nullptr);
    const fuse_operations ops = operations();
    return fuse_main(static_cast<int>(options.rest.size()) - 1, options.rest.data(), &ops, nullptr);
}
