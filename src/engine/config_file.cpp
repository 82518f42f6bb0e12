#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "config.h"

namespace fs = std::filesystem;

namespace tessivar {

namespace {

[[noreturn]] void throw_os_error(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// A new, empty file next to `target`, named after it, that no one else has opened. Created with
// 0666 so that the process's umask decides its mode, as for any new file.
struct TempFile {
    fs::path path;
    int fd = -1;
    bool keep = false;

    explicit TempFile(const fs::path& target) {
        std::random_device seed;
        std::mt19937_64 rng(seed());
        static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::uniform_int_distribution<std::size_t> pick(0, sizeof(LETTERS) - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string suffix = ".tmp.";
            for (int i = 0; i < 8; ++i) {
                suffix += LETTERS[pick(rng)];
            }
            fs::path candidate = target;
            candidate += suffix;
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                path = candidate;
                return;
            }
            if (errno != EEXIST) break;
        }
        throw_os_error(errno, "cannot create a temporary file for " + quoted(target));
    }

    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!keep) ::unlink(path.c_str());
    }

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write_all(std::string_view text) {
        while (!text.empty()) {
            const ssize_t written = ::write(fd, text.data(), text.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                throw_os_error(errno, "cannot write " + quoted(path));
            }
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void sync_and_close() {
        if (::fsync(fd) != 0) throw_os_error(errno, "cannot flush " + quoted(path));
        const int result = ::close(fd);
        fd = -1;
        if (result != 0) throw_os_error(errno, "cannot close " + quoted(path));
    }
};

// Makes a finished rename survive a crash. Failure here is not reported: the new file is already
// in place, and some file systems do not support flushing a folder at all.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The file that a write of `path` replaces: `path` itself, or the end of its chain of links, which
// need not exist yet. Replacing the link itself would turn it into a plain file.
fs::path write_target(const fs::path& path) {
    constexpr int MAX_LINKS = 40;  // as the kernel allows when it resolves a path
    fs::path target = path;
    for (int links = 0;; ++links) {
        std::error_code error;
        if (!fs::is_symlink(target, error)) return target;
        if (links == MAX_LINKS) throw_os_error(ELOOP, "cannot resolve the link " + quoted(path));
        const fs::path next = fs::read_symlink(target, error);
        if (error) throw_os_error(error.value(), "cannot read the link " + quoted(target));
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

}  // namespace

// The new content goes to a temporary file that replaces the old one by rename, so that a crash or
// a full disk never leaves a half-written configuration behind.
void write_config_file(const fs::path& link_or_file, const ConfigRecord& record) {
    const std::string text = format_config(record);
    const fs::path path = write_target(link_or_file);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");

    TempFile temp(path);
    struct stat old_status {};
    if (::stat(path.c_str(), &old_status) == 0 &&
        ::fchmod(temp.fd, old_status.st_mode & 07777) != 0) {
        throw_os_error(errno, "cannot set the mode of " + quoted(temp.path));
    }
    temp.write_all(text);
    temp.sync_and_close();
    if (::rename(temp.path.c_str(), path.c_str()) != 0) {
        throw_os_error(errno, "cannot replace " + quoted(path));
    }
    temp.keep = true;
    sync_folder(folder);
}

}  // namespace tessivar
