#include "job_context.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "paths.h"
#include "scan_files.h"
#include "system_error_text.h"
#include "unique_fd.h"

namespace tessivar {

namespace {

// Bumped by every new job, so that nothing resolved for an earlier job is reused.
std::atomic<std::uint64_t> job_generation{1};

void make_folders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    const std::string parent = parent_folder(folder);
    if (parent != folder && parent != ".") make_folders(parent);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) throw os_error(errno, folder);
    if (::stat(folder.c_str(), &st) != 0) throw os_error(errno, folder);
    if (!S_ISDIR(st.st_mode)) throw os_error(EEXIST, folder);
}

}  // namespace

void FolderMaker::ensure(const std::string& folder) {
    // Files arrive folder by folder: most calls ask again for the folder this thread just made.
    thread_local std::uint64_t last_generation = 0;
    thread_local std::string last_folder;
    const std::uint64_t generation = job_generation.load();
    if (generation == last_generation && folder == last_folder) return;
    {
        std::lock_guard lock(mutex_);
        if (made_.count(folder) == 0) {
            // Made under the lock, so that two workers never clean one folder at once.
            make_folders(folder);
            remove_stale_temporaries(folder);
            made_.insert(folder);
        }
    }
    last_generation = generation;
    last_folder = folder;
}

JobContext::JobContext(const std::string& db_path, const std::string& dest_root,
                       const CopySettings& copies)
    : store(db_path, dest_root, resolved_folder(dest_root)), settings(copies) {
    ++job_generation;
}

std::string resolved_folder(const std::string& dest_root) {
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(dest_root), error);
    if (error) return path_value(std::filesystem::absolute(dest_root).lexically_normal().string());
    return path_value(resolved.string());
}

namespace {

// The process id written into a temporary name after its prefix, or 0.
pid_t writer_of(const char* name) {
    const char* digits = std::strchr(name, '-');  // ".tessivar-tmp-" and ".tessivar-stage-"
    digits = digits ? std::strchr(digits + 1, '-') : nullptr;
    if (digits == nullptr) return 0;
    char* end = nullptr;
    const long pid = std::strtol(digits + 1, &end, 10);
    return (end != digits + 1 && *end == '-' && pid > 0) ? static_cast<pid_t>(pid) : 0;
}

bool process_alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

void remove_stale_temporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* item = ::readdir(dir)) {
        if (!is_engine_temporary(item->d_name)) continue;
        const pid_t pid = writer_of(item->d_name);
        if (pid == 0 || (pid != ::getpid() && !process_alive(pid))) {
            stale.push_back(join_path(folder, item->d_name));
        }
    }
    ::closedir(dir);
    for (const auto& path : stale) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

namespace {

// The folder a worker looked a name up in last, held open for the next name in it.
struct OpenFolder {
    std::string path;
    UniqueFd fd;
    std::uint64_t generation = 0;
};

}  // namespace

int status_in_folder(const std::string& folder, std::string_view name, struct stat& st,
                     FolderRole role) {
    // Files arrive folder by folder: a name looked up from its folder's descriptor spares the
    // walk of the whole path, which is most of what a status costs. A source folder and its
    // destination folder are held side by side.
    thread_local OpenFolder open_folders[2];
    OpenFolder& open_folder = open_folders[role == FolderRole::Source ? 0 : 1];
    const std::uint64_t generation = job_generation.load();
    if (folder != open_folder.path || generation != open_folder.generation ||
        open_folder.fd.get() < 0) {
        open_folder.fd.reset();
        open_folder.path = folder;
        open_folder.generation = generation;
        open_folder.fd.adopt(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (open_folder.fd.get() < 0) return -1;
    }
    const std::string file(name);
    return ::fstatat(open_folder.fd.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

std::string resolved_state_key(const std::string& src, struct stat* own_status,
                               bool* status_valid) {
    // Resolve the folder (which exists for every listed file) and keep the name, unless the
    // file itself is a link: then the link's target is the file.
    struct stat st {};
    const std::string folder = parent_folder(src);
    const bool found = status_in_folder(folder, base_name(src), st, FolderRole::Source) == 0;
    const bool is_link = found && S_ISLNK(st.st_mode);
    if (status_valid) *status_valid = found && !is_link;
    if (own_status && found && !is_link) *own_status = st;
    if (!is_link) {
        // Files arrive folder by folder, so the last folder's resolution is nearly always reused.
        thread_local std::string last_folder;
        thread_local std::string last_resolved;
        thread_local std::uint64_t last_generation = 0;
        const std::uint64_t generation = job_generation.load();
        if (folder != last_folder || last_resolved.empty() || generation != last_generation) {
            last_generation = generation;
            char resolved[PATH_MAX];
            if (::realpath(folder.c_str(), resolved) == nullptr) {
                last_folder.clear();
                last_resolved.clear();
            } else {
                last_folder = folder;
                last_resolved = resolved;
            }
        }
        if (!last_resolved.empty()) return join_path(last_resolved, base_name(src));
    }
    std::error_code error;
    auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(src), error);
    if (error) throw os_error(error.value(), src);
    return path.string();
}

}  // namespace tessivar
