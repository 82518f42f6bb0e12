#include "file_copy.h"

#include <cerrno>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "paths.h"
#include "system_error_text.h"

namespace tessivar {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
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

pid_t this_process_id() {
    static const pid_t pid = ::getpid();
    return pid;
}

std::string unique_suffix() {
    thread_local std::mt19937_64 rng(std::random_device{}());
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix += ALPHABET[rng() % (sizeof(ALPHABET) - 1)];
    return suffix;
}

// Creates a new, empty temporary file next to `target`; returns its descriptor and path.
int create_temp_beside(const std::string& target, std::string& temp_path) {
    const std::string folder = parent_folder(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path =
            join_path(folder, std::string(TEMP_FILE_PREFIX) + std::to_string(this_process_id()) +
                                  "-" + unique_suffix());
        const int fd =
            ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void copy_bytes(int from, int to, off_t size, const std::string& src, const std::string& temp) {
    off_t copied = 0;
    bool kernel_copy = true;
    while (kernel_copy && copied < size) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr,
                                            static_cast<std::size_t>(size - copied), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                kernel_copy = false;  // fall back to plain reads and writes below
                break;
            }
            throw os_error(errno, src, temp);
        }
        if (n == 0) break;  // the source shrank while copying; copy what is there
        copied += n;
    }
    // Plain copy for file systems without copy_file_range, and for a source that grew meanwhile.
    static constexpr std::size_t BUFFER_SIZE = 1 << 20;
    thread_local std::string buffer(BUFFER_SIZE, '\0');
    while (true) {
        const ssize_t got = ::read(from, buffer.data(), BUFFER_SIZE);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw os_error(errno, src);
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                throw os_error(errno, temp);
            }
            done += put;
        }
    }
}

}  // namespace

void copy_file_atomically(const std::string& src, const std::string& target) {
    // Non-blocking open, so that a pipe or a device is refused instead of waited on for ever.
    Descriptor from(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (from.get() < 0) throw os_error(errno, src);
    struct stat source_status {};
    if (::fstat(from.get(), &source_status) != 0) throw os_error(errno, src);
    if (!S_ISREG(source_status.st_mode)) throw not_a_regular_file(src);
    ::fcntl(from.get(), F_SETFL, ::fcntl(from.get(), F_GETFL) & ~O_NONBLOCK);

    struct stat target_status {};
    if (::stat(target.c_str(), &target_status) == 0 &&
        target_status.st_dev == source_status.st_dev &&
        target_status.st_ino == source_status.st_ino) {
        throw std::system_error(EINVAL, std::generic_category(),
                                "'" + src + "' and '" + target + "' are the same file");
    }

    std::string temp;
    Descriptor to(create_temp_beside(target, temp));
    if (to.get() < 0) throw os_error(errno, temp.empty() ? target : temp);
    try {
        copy_bytes(from.get(), to.get(), source_status.st_size, src, temp);
        if (::fchmod(to.get(), source_status.st_mode & 07777) != 0) throw os_error(errno, temp);
        const struct timespec times[2] = {source_status.st_atim, source_status.st_mtim};
        if (::futimens(to.get(), times) != 0) throw os_error(errno, temp);
        if (to.close_checked() != 0) throw os_error(errno, temp);
        if (::rename(temp.c_str(), target.c_str()) != 0) throw os_error(errno, temp, target);
    } catch (...) {
        to.reset();
        ::unlink(temp.c_str());
        throw;
    }
}

void sync_file(const std::string& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throw os_error(errno, path);
    if (::fsync(file.get()) != 0) throw os_error(errno, path);
}

}  // namespace tessivar
