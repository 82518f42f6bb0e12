// How Linux makes written data durable and handles its page cache.
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "engine/fs/posix_calls.h"
#include "engine/fs/posix_file_system.h"

namespace tessivar {

using posix::error_of;
using posix::fd_of;

int PosixFileSystem::flush(FileHandle file) {
    return error_of(::fdatasync(fd_of(file)));
}

int PosixFileSystem::drop_cached_pages(FileHandle file) {
    // posix_fadvise returns its error instead of setting errno.
    return ::posix_fadvise(fd_of(file), 0, 0, POSIX_FADV_DONTNEED);
}

int PosixFileSystem::read_ahead(FileHandle file) {
    return ::posix_fadvise(fd_of(file), 0, 0, POSIX_FADV_WILLNEED);
}

int PosixFileSystem::flush_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = error_of(::fsync(fd));
    ::close(fd);
    return error;
}

int PosixFileSystem::flush_file_system(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A folder that cannot be opened (no read permission, say) can still hold what was
        // written: flush every file system instead.
        ::sync();
        return 0;
    }
    const int error = error_of(::syncfs(fd));
    ::close(fd);
    return error;
}

}  // namespace tessivar
