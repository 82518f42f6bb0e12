#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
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

bool starts_with_byte_order_mark(const std::string& text) {
    return text.size() >= 3 && text.compare(0, 3, "\xef\xbb\xbf") == 0;
}

}  // namespace

// The new content goes to a temporary file that replaces the old one by rename, so that a crash or
// a full disk never leaves a half-written configuration behind.
void write_config_file(const fs::path& path, const ConfigRecord& record) {
    const std::string text = format_config(record);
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

std::optional<ConfigRecord> read_config_file(const fs::path& path) {
    try {
        std::error_code error;
        if (!fs::is_regular_file(path, error)) return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return std::nullopt;
        // A byte-order mark is not JSON; such a file counts as unreadable like any other.
        if (starts_with_byte_order_mark(text)) return std::nullopt;
        ConfigRecord record = ConfigRecord::parse(text);
        if (!record.is_object()) return std::nullopt;
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tessivar
