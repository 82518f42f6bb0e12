/*
 * Keeps the contents of a configuration file under a second name beside it, the file's own name
 * plus ".invalid" and, if needed, a number. keep_config_aside tries the names in order. Given the
 * content, it settles for a copy that already holds exactly those bytes or writes a new one;
 * without it, it hard-links the file itself. A name in use is passed over, not overwritten, and
 * any other failure ends the search with std::system_error.
 */
#include "config_keep_aside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "unique_fd.h"

namespace fs = std::filesystem;

namespace tessivar {

namespace {

constexpr int MAX_KEPT_COPIES = 1000;

[[noreturn]] void throw_os_error(int error, const fs::path& path) {
    throw std::system_error(error, std::generic_category(),
                            "cannot keep a copy as \"" + path.string() + "\"");
}

fs::path candidate_name(const fs::path& path, int number) {
    fs::path name = path;
    name += ".invalid";
    // Number 0 gives "x.json.invalid", number 1 gives "x.json.invalid.1".
    if (number > 0) name += "." + std::to_string(number);
    return name;
}

// Whether `path` is a regular file holding exactly `content`.
bool holds_exactly(const fs::path& path, std::string_view content) {
    // O_NOFOLLOW refuses a link under this name, and O_NONBLOCK keeps the open from hanging on a
    // pipe before S_ISREG can reject it.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) != content.size()) {
        return false;
    }
    std::array<char, 16384> block{};
    std::size_t compared = 0;
    for (;;) {
        const ssize_t got = ::read(file.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        // The file may have shrunk since fstat, so reaching its end counts as a match just when
        // the whole content has been compared.
        if (got <= 0) return got == 0 && compared == content.size();
        const auto size = static_cast<std::size_t>(got);
        // The length test comes first: a file that grew after fstat must not be compared past the
        // end of the content.
        if (compared + size > content.size() ||
            content.compare(compared, size, std::string_view(block.data(), size)) != 0) {
            return false;
        }
        compared += size;
    }
}

void write_all_and_sync(int fd, std::string_view content, const fs::path& name) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, name);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd) != 0) throw_os_error(errno, name);
}

// Creates `name` with `content`, never replacing an existing file. False when the name is taken.
bool create_copy(const fs::path& name, const std::string& content) {
    // O_EXCL makes the check for a free name and the creation one step, so two processes cannot
    // both take the same name.
    UniqueFd file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        if (errno == EEXIST) return false;
        throw_os_error(errno, name);
    }
    try {
        write_all_and_sync(file.get(), content, name);
        if (file.close_checked() != 0) throw_os_error(errno, name);
    } catch (...) {
        // Half a copy is no copy; the original stays where it was.
        ::unlink(name.c_str());
        throw;
    }
    return true;
}

// Gives the file (the end of a link, when `path` is one) a second name. False when it is taken.
bool create_link(const fs::path& path, const fs::path& name) {
    // This needs no reading of the file. Both names share one file afterwards, so a later
    // replacement by rename, as write_config_file does, leaves the old contents under the kept
    // name.
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno == EEXIST) return false;
    throw_os_error(errno, name);
}

void sync_folder_of(const fs::path& name) {
    const fs::path folder = name.has_parent_path() ? name.parent_path() : fs::path(".");
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

fs::path keep_config_aside(const fs::path& path, const std::optional<std::string>& content) {
    for (int number = 0; number < MAX_KEPT_COPIES; ++number) {
        const fs::path name = candidate_name(path, number);
        // Keeping the same content again returns the copy found here instead of filling another
        // number.
        if (content && holds_exactly(name, *content)) return name;
        if (content ? create_copy(name, *content) : create_link(path, name)) {
            sync_folder_of(name);
            return name;
        }
    }
    throw_os_error(EEXIST, candidate_name(path, MAX_KEPT_COPIES));
}

}  // namespace tessivar
