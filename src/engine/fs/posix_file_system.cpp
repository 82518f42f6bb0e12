/*
 * Carries out the engine's file calls with POSIX system calls and turns their results into the
 * interface's form: 0 or errno for most, a byte count or minus errno for reads and writes. A
 * FileHandle here is the descriptor itself, and file statuses all pass through status_from. Output
 * parameters are written only on success, except by list_folder, which appends as it goes and
 * clears the vector on failure. EINTR is passed on, not retried; loops such as write_all and
 * read_some deal with it.
 */
#include "engine/fs/posix_file_system.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include "engine/fs/posix_calls.h"

namespace tessivar {

using posix::error_of;
using posix::fd_of;

namespace {

#ifdef __APPLE__
// `which` is a, m or c: pasting gives st_atimespec on macOS and st_atim elsewhere.
#define TESSIVAR_ST_TIME(st, which) ((st).st_##which##timespec)
#else
#define TESSIVAR_ST_TIME(st, which) ((st).st_##which##tim)
#endif

constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * NS_PER_SECOND + time.tv_nsec;
}

// Division rounds toward zero, but tv_nsec must lie between 0 and 999,999,999, so times before
// 1970 are shifted. For ns = -1 the quotient 0 and rest -1 become -1 second and 999,999,999
// nanoseconds, which nanoseconds() turns back into -1.
struct timespec timespec_of(std::int64_t ns) {
    std::int64_t seconds = ns / NS_PER_SECOND;
    std::int64_t rest = ns % NS_PER_SECOND;
    if (rest < 0) {
        rest += NS_PER_SECOND;
        --seconds;
    }
    struct timespec time {};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(rest);
    return time;
}

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::folder;
    if (S_ISLNK(mode)) return FileKind::link;
    return FileKind::other;
}

// Takes the call's result directly, since another call in between could overwrite errno.
std::int64_t bytes_or_error(ssize_t moved) {
    return moved < 0 ? -static_cast<std::int64_t>(errno) : static_cast<std::int64_t>(moved);
}

}  // namespace

FileStatus status_from(const struct stat& st) {
    FileStatus status;
    status.kind = kind_of(st.st_mode);
    // The mask drops the file type bits, already kept in `kind`, and leaves the set-id and sticky
    // bits beside the rwx bits.
    status.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.file_id = static_cast<std::uint64_t>(st.st_ino);
    status.size = static_cast<std::int64_t>(st.st_size);
    status.access_ns = nanoseconds(TESSIVAR_ST_TIME(st, a));
    status.modify_ns = nanoseconds(TESSIVAR_ST_TIME(st, m));
    status.change_ns = nanoseconds(TESSIVAR_ST_TIME(st, c));
    return status;
}

int PosixFileSystem::status(const std::string& path, FileStatus& status, bool follow_links) {
    struct stat st {};
    // For a link that leads nowhere, stat fails with ENOENT while lstat still reports the link.
    const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return errno;
    status = status_from(st);
    return 0;
}

int PosixFileSystem::status_on_device(std::uint64_t /*device: lstat gives it at no cost*/,
                                      const std::string& path, FileStatus& status) {
    return this->status(path, status, false);
}

int PosixFileSystem::status_at(FileHandle folder, const std::string& name, FileStatus& status,
                               bool follow_links) {
    struct stat st {};
    if (::fstatat(fd_of(folder), name.c_str(), &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    status = status_from(st);
    return 0;
}

int PosixFileSystem::status_of(FileHandle file, FileStatus& status) {
    struct stat st {};
    if (::fstat(fd_of(file), &st) != 0) return errno;
    status = status_from(st);
    return 0;
}

int PosixFileSystem::resolve(const std::string& path, std::string& resolved) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return errno;
    resolved = buffer;
    return 0;
}

int PosixFileSystem::open(const std::string& path, OpenFor purpose, FileHandle& file,
                          std::uint32_t permissions) {
    // Keeps the descriptor from staying open in programs this process executes.
    int flags = O_CLOEXEC;
    switch (purpose) {
        case OpenFor::reading:
            // O_NONBLOCK lets the open of a pipe with no writer return at once instead of waiting
            // for one.
            flags |= O_RDONLY | O_NONBLOCK;
            break;
        case OpenFor::reading_no_follow:
        case OpenFor::retiming:  // the file's owner may set its times through any descriptor
            flags |= O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
            break;
        case OpenFor::new_file:
            // O_EXCL with O_CREAT makes a name already taken fail with EEXIST, so no existing file
            // is overwritten.
            flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
            break;
        case OpenFor::folder:
            flags |= O_RDONLY | O_DIRECTORY;
            break;
        case OpenFor::lock_file:
            // With neither O_EXCL nor O_TRUNC, a lock file already there is opened with its
            // content kept.
            flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
            break;
    }
    // The mode matters only where O_CREAT is set, and the umask takes bits away: 0666 under a
    // umask of 022 usually gives 0644.
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
    if (fd < 0) return errno;
    file = fd;
    return 0;
}

int PosixFileSystem::close(FileHandle file) {
    return error_of(::close(fd_of(file)));
}

std::int64_t PosixFileSystem::read(FileHandle file, void* data, std::size_t size) {
    return bytes_or_error(::read(fd_of(file), data, size));
}

std::int64_t PosixFileSystem::read_at(FileHandle file, void* data, std::size_t size,
                                      std::int64_t offset) {
    return bytes_or_error(::pread(fd_of(file), data, size, static_cast<off_t>(offset)));
}

std::int64_t PosixFileSystem::write(FileHandle file, const void* data, std::size_t size) {
    return bytes_or_error(::write(fd_of(file), data, size));
}

int PosixFileSystem::skip(FileHandle file, std::int64_t bytes) {
    // lseek returns the new position, so error_of would take any position but 0 for a failure.
    // Moving past the end does not lengthen the file until a later write or resize.
    return ::lseek(fd_of(file), static_cast<off_t>(bytes), SEEK_CUR) < 0 ? errno : 0;
}

int PosixFileSystem::resize(FileHandle file, std::int64_t size) {
    return error_of(::ftruncate(fd_of(file), static_cast<off_t>(size)));
}

int PosixFileSystem::set_permissions(FileHandle file, std::uint32_t permissions) {
    return error_of(::fchmod(fd_of(file), static_cast<mode_t>(permissions & 07777)));
}

int PosixFileSystem::set_times(FileHandle file, std::int64_t access_ns, std::int64_t modify_ns) {
    const struct timespec times[2] = {timespec_of(access_ns), timespec_of(modify_ns)};
    return error_of(::futimens(fd_of(file), times));
}

// flush, drop_cached_pages, read_ahead, flush_folder and flush_file_system are each system's
// own: linux_durability.cpp, macos_durability.cpp.

int PosixFileSystem::replace(const std::string& from, const std::string& to) {
    // rename swaps the name in one step, but only within one file system; across two it fails with
    // EXDEV.
    return error_of(::rename(from.c_str(), to.c_str()));
}

int PosixFileSystem::link(const std::string& existing, const std::string& name) {
    // AT_SYMLINK_FOLLOW gives the new name to the file a link leads to; without it linkat may name
    // the link itself.
    return error_of(
        ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW));
}

int PosixFileSystem::remove_file(const std::string& path) {
    return error_of(::unlink(path.c_str()));
}

int PosixFileSystem::make_folder(const std::string& path, std::uint32_t permissions) {
    return error_of(::mkdir(path.c_str(), static_cast<mode_t>(permissions)));
}

int PosixFileSystem::remove_folder(const std::string& path) {
    return error_of(::rmdir(path.c_str()));
}

int PosixFileSystem::list_folder(const std::string& folder, std::vector<FolderEntry>& entries) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return errno == 0 ? EIO : errno;
    const int dir_fd = ::dirfd(dir);
    int error = 0;
    while (true) {
        // readdir returns null both at the end and on failure; only errno, cleared beforehand,
        // tells the two apart.
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            error = errno;
            break;
        }
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        FileKind kind = FileKind::other;
        switch (item->d_type) {
            case DT_REG:
                kind = FileKind::regular;
                break;
            case DT_DIR:
                kind = FileKind::folder;
                break;
            case DT_LNK:
                kind = FileKind::link;
                break;
            case DT_UNKNOWN: {
                // Some file systems do not say in the listing; ask the name itself.
                struct stat st {};
                kind = ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kind_of(st.st_mode)
                                                                              : FileKind::regular;
                break;
            }
            default:
                break;
        }
        entries.push_back(FolderEntry{name, kind, std::nullopt});
    }
    ::closedir(dir);
    // A partial list could pass for a whole one, so everything goes, including entries the vector
    // held before the call.
    if (error != 0) entries.clear();
    return error;
}

int PosixFileSystem::list_statuses(FileHandle /*folder*/, std::vector<ListedStatus>& /*entries*/) {
    // readdir gives names and kinds only; a status per name is one fstatat each.
    return ENOTSUP;
}

int PosixFileSystem::lock_exclusive(FileHandle file) {
    // flock, not fcntl: fcntl's locks belong to the process, so a second job of the same process
    // would get the lock too, and closing any descriptor of the file would drop it.
    if (::flock(fd_of(file), LOCK_EX | LOCK_NB) == 0) return 0;
    // Callers need to test for EWOULDBLOCK alone, even where EAGAIN is a different number.
    return errno == EAGAIN ? EWOULDBLOCK : errno;
}

std::int64_t PosixFileSystem::process_id() {
    static const pid_t pid = ::getpid();
    return pid;
}

bool PosixFileSystem::process_alive(std::int64_t pid) {
    // kill takes 0 and negative numbers for process groups, and a value past INT_MAX would be cut
    // by the cast: 4294967297 would become 1.
    if (pid <= 0 || pid > INT_MAX) return false;
    // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but may
    // not be signalled, so it counts as alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string path_for_programs(const std::string& path) {
    return path;
}

FileSystem& platform_file_system() {
    // Built on the first call, so code that runs during static initialization can use it too.
    static PosixFileSystem posix;
    return posix;
}

}  // namespace tessivar
