/*
 * Saves what a configuration file holds under the first usable name beside it. keep_config_aside
 * tries numbered candidates in turn: with the content in hand it looks for an identical copy
 * before creating one, and without it makes a hard link. A taken name moves the search on to the
 * next number, while any other failure to create the copy or link throws and ends it.
 */
#include "engine/settings/config_keep_aside.h"

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "engine/fs/file_io.h"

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
    if (number > 0) name += "." + std::to_string(number);
    return name;
}

// Whether `path` is a regular file holding exactly `content`.
bool holds_exactly(const fs::path& path, std::string_view content) {
    OpenFile file;
    FileStatus status;
    // A failure here only means "no match"; the caller then tries to create the name and learns
    // whether it is taken. Comparing sizes first spares reading a file that cannot be equal.
    if (file.open(path.string(), OpenFor::reading_no_follow) != 0 ||
        file_system().status_of(file.get(), status) != 0 || status.kind != FileKind::regular ||
        static_cast<std::size_t>(status.size) != content.size()) {
        return false;
    }
    std::array<char, 16384> block{};
    std::size_t compared = 0;
    for (;;) {
        const std::int64_t got = read_some(file.get(), block.data(), block.size());
        // The count is checked again at the end of the file, because the file may have shrunk
        // since its size was taken.
        if (got <= 0) return got == 0 && compared == content.size();
        const auto size = static_cast<std::size_t>(got);
        // The bound is tested before the comparison, so `compared` never passes the end of
        // `content`, where compare would throw.
        if (compared + size > content.size() ||
            content.compare(compared, size, std::string_view(block.data(), size)) != 0) {
            return false;
        }
        compared += size;
    }
}

// Creates `name` with `content`, never replacing an existing file. False when the name is taken.
bool create_copy(const fs::path& name, const std::string& content) {
    OpenFile file;
    if (const int error = file.open(name.string(), OpenFor::new_file, 0666)) {
        if (error == EEXIST) return false;
        throw_os_error(error, name);
    }
    // Each step runs only if the one before it succeeded, so `error` keeps the first failure.
    int error = write_all(file.get(), content.data(), content.size());
    if (error == 0) error = file_system().flush(file.get());
    if (error == 0) error = file.close_checked();
    if (error != 0) {
        // Half a copy is no copy; the original stays where it was.
        file.reset();
        file_system().remove_file(name.string());
        throw_os_error(error, name);
    }
    return true;
}

// Gives the file (the end of a link, when `path` is one) a second name. False when it is taken.
bool create_link(const fs::path& path, const fs::path& name) {
    const int error = file_system().link(path.string(), name.string());
    if (error == 0) return true;
    if (error == EEXIST) return false;
    throw_os_error(error, name);
}

void sync_folder_of(const fs::path& name) {
    // A bare file name has an empty parent path, so the current folder stands in for it.
    const fs::path folder = name.has_parent_path() ? name.parent_path() : fs::path(".");
    file_system().flush_folder(folder.string());
}

}  // namespace

fs::path keep_config_aside(const fs::path& path, const std::optional<std::string>& content) {
    for (int number = 0; number < MAX_KEPT_COPIES; ++number) {
        const fs::path name = candidate_name(path, number);
        // This has to come before the creation, which would find the matching copy's name taken
        // and go on to make another.
        if (content && holds_exactly(name, *content)) return name;
        if (content ? create_copy(name, *content) : create_link(path, name)) {
            sync_folder_of(name);
            return name;
        }
    }
    // Reached once the numbers 0 to 999 are all taken; the error names the next candidate, ending
    // in ".invalid.1000".
    throw_os_error(EEXIST, candidate_name(path, MAX_KEPT_COPIES));
}

}  // namespace tessivar
