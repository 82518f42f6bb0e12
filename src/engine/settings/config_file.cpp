#include <cerrno>
#include <string>
#include <system_error>

#include "engine/fs/atomic_file.h"
#include "engine/settings/config.h"

namespace fs = std::filesystem;

namespace tessivar {

namespace {

[[noreturn]] void throw_os_error(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string quoted_name(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

std::system_error config_failure_text(AtomicStep step, int error, const std::string& temporary,
                                      const std::string& target) {
    std::string what;
    switch (step) {
        case AtomicStep::create:
            what = "cannot create a temporary file for ";
            break;
        case AtomicStep::write:
            what = "cannot write ";
            break;
        case AtomicStep::flush:
            what = "cannot flush ";
            break;
        case AtomicStep::close:
            what = "cannot close ";
            break;
        case AtomicStep::replace:
            what = "cannot replace ";
            break;
    }
    const bool names_target = step == AtomicStep::create || step == AtomicStep::replace;
    return std::system_error(error, std::generic_category(),
                             what + quoted_name(names_target ? target : temporary));
}

// The file that a write of `path` replaces: `path` itself, or the end of its chain of links, which
// need not exist yet. Replacing the link itself would turn it into a plain file.
fs::path write_target(const fs::path& path) {
    constexpr int MAX_LINKS = 40;  // as the kernel allows when it resolves a path
    fs::path target = path;
    for (int links = 0;; ++links) {
        std::error_code error;
        if (!fs::is_symlink(target, error)) return target;
        if (links == MAX_LINKS)
            throw_os_error(ELOOP, "cannot resolve the link " + quoted_name(path));
        const fs::path next = fs::read_symlink(target, error);
        if (error) throw_os_error(error.value(), "cannot read the link " + quoted_name(target));
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

}  // namespace

// The new content goes to a temporary file that replaces the old one by rename, so that a crash or
// a full disk never leaves a half-written configuration behind.
void write_config_file(const fs::path& link_or_file, const ConfigRecord& record) {
    const std::string text = format_config(record);
    const std::string path = write_target(link_or_file).string();
    FileSystem& files = file_system();

    // Created with 0666, so that the process's umask decides a new file's mode, as for any file.
    AtomicFile temp(path, path + ".tmp.", 0666, config_failure_text);
    FileStatus old_status;
    if (files.status(path, old_status, true) == 0) {
        if (const int error = files.set_permissions(temp.handle(), old_status.permissions))
            throw_os_error(error, "cannot set the mode of " + quoted_name(temp.temporary()));
    }
    temp.write(text.data(), text.size());
    temp.commit(Durability::now);
}

}  // namespace tessivar
