// How macOS makes written data durable. Its fsync hands the data to the drive, which may keep it
// in its own cache past a power cut; only F_FULLFSYNC has the drive write its cache out. Every
// flush here ends with one.
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "engine/fs/posix_calls.h"
#include "engine/fs/posix_file_system.h"

namespace tessivar {

using posix::error_of;
using posix::fd_of;

namespace {

// Where a file system cannot empty the drive's cache (some network volumes), fsync is the most
// it can do.
int full_flush(int fd) {
    if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
    return error_of(::fsync(fd));
}

// The volume's calls give back -1 and errno, or the error itself, depending on the release.
int volume_result(int rc) {
    return rc == -1 ? errno : rc;
}

}  // namespace

int PosixFileSystem::flush(FileHandle file) {
    return full_flush(fd_of(file));
}

int PosixFileSystem::drop_cached_pages(FileHandle file) {
    // No way to drop what is cached; F_NOCACHE at least keeps this descriptor's reads from
    // adding to it.
    if (::fcntl(fd_of(file), F_NOCACHE, 1) == -1) return errno;
    return ENOTSUP;
}

int PosixFileSystem::read_ahead(FileHandle /*file: macOS reads ahead on its own*/) {
    return 0;
}

int PosixFileSystem::flush_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = full_flush(fd);
    ::close(fd);
    return error;
}

int PosixFileSystem::flush_file_system(const std::string& path) {
    // sync() on macOS only starts the writes. The volume's own call waits for every file on it,
    // then has the drive empty its cache; the F_FULLFSYNC after it makes sure of the latter on
    // releases where the call left it out.
    constexpr int WAIT_AND_EMPTY_CACHE = SYNC_VOLUME_WAIT | SYNC_VOLUME_FULLSYNC;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A folder that cannot be opened (no read permission, say) can still be named.
        return volume_result(::sync_volume_np(path.c_str(), WAIT_AND_EMPTY_CACHE));
    }
    int error = volume_result(::fsync_volume_np(fd, WAIT_AND_EMPTY_CACHE));
    // A volume without a cache of its own to empty (a network one) still writes and waits.
    if (error == ENOTSUP || error == ENOTTY)
        error = volume_result(::fsync_volume_np(fd, SYNC_VOLUME_WAIT));
    if (error == 0) error = full_flush(fd);
    ::close(fd);
    return error;
}

}  // namespace tessivar
