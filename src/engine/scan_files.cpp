/*
 * Lists a directory tree depth first and hands the path of each entry that is not a folder to a
 * callback. The walker reads one folder completely, emits its files, then recurses into its
 * subfolders. Folders are compared by device and inode rather than by path, both to leave out the
 * excluded one and to stop link cycles. A folder that cannot be listed goes to `on_unreadable`, if
 * set, and the walk continues elsewhere.
 */
#include "scan_files.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "file_copy.h"
#include "paths.h"

namespace tessivar {

namespace {

struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
};

struct Entry {
    std::string name;
    bool is_folder = false;
    bool is_link = false;
};

class TreeWalker {
public:
    TreeWalker(const ScanOptions& options, const std::function<void(std::string&&)>& emit)
        : options_(options), emit_(emit) {
        struct stat st {};
        // If the excluded folder does not exist when the walk starts, `excluded_` stays empty and
        // no folder is left out.
        if (!options.excluded_folder.empty() && ::stat(options.excluded_folder.c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode)) {
            excluded_ = FolderId{st.st_dev, st.st_ino};
        }
    }

    void walk(const std::string& folder, FolderId id) {
        if (excluded_ && *excluded_ == id) return;
        std::vector<Entry> entries;
        const int error_number = list_folder(folder, entries);
        if (error_number != 0) {
            if (options_.on_unreadable) options_.on_unreadable(folder, error_number);
            return;
        }

        for (auto& entry : entries) {
            if (!entry.is_folder) emit_(join_path(folder, entry.name));
        }
        // The id stays here only while the subfolders are walked, so just ancestors are refused.
        // With a link a/loop to a, the link resolves to the id of a, which is on the path, and is
        // skipped; two sibling links to one folder elsewhere are both walked.
        path_.push_back(id);
        for (auto& entry : entries) {
            // A linked folder that is not followed is neither entered nor emitted as a file.
            if (!entry.is_folder || (entry.is_link && !options_.follow_symlinks)) continue;
            std::string child = join_path(folder, entry.name);
            struct stat st {};
            if (::stat(child.c_str(), &st) != 0) {
                // A folder that cannot even be looked at (a path too long, no search right)
                // is reported like one that cannot be listed.
                if (options_.on_unreadable) options_.on_unreadable(child, errno);
                continue;
            }
            const FolderId child_id{st.st_dev, st.st_ino};
            if (on_current_path(child_id)) continue;
            walk(child, child_id);
        }
        path_.pop_back();
    }

private:
    bool on_current_path(FolderId id) const {
        for (const auto& seen : path_) {
            if (seen == id) return true;
        }
        return false;
    }

    // Reads the whole listing first, so that a listing that fails part way yields nothing.
    // Returns 0, or the error number of the failure.
    static int list_folder(const std::string& folder, std::vector<Entry>& entries) {
        DIR* dir = ::opendir(folder.c_str());
        // Zero means success to the caller, so a failure without an error number becomes EIO.
        if (dir == nullptr) return errno == 0 ? EIO : errno;
        const int dir_fd = ::dirfd(dir);
        int error_number = 0;
        while (true) {
            // readdir returns null both at the end and on failure, and only errno tells them
            // apart. It is cleared each round because calls later in the loop may set it.
            errno = 0;
            const dirent* item = ::readdir(dir);
            if (item == nullptr) {
                error_number = errno;
                break;
            }
            const char* name = item->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            if (is_engine_temporary(name)) continue;
            Entry entry{name, false, false};
            unsigned char type = item->d_type;
            // Some file systems leave the type unknown, so it is looked up without following
            // links. If that fails too, the entry counts as a file.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
                }
            }
            if (type == DT_DIR) {
                entry.is_folder = true;
            } else if (type == DT_LNK) {
                entry.is_link = true;
                struct stat target {};
                // Flags 0 follow the link; a dangling one fails here and stays a file.
                entry.is_folder =
                    ::fstatat(dir_fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
            }
            entries.push_back(std::move(entry));
        }
        ::closedir(dir);
        if (error_number != 0) entries.clear();
        return error_number;
    }

    // Both references must outlive the walker, which lasts for a single walk.
    const ScanOptions& options_;
    const std::function<void(std::string&&)>& emit_;
    std::optional<FolderId> excluded_;
    std::vector<FolderId> path_;
};

}  // namespace

bool is_engine_temporary(const char* name) {
    return std::strncmp(name, TEMP_FILE_PREFIX, std::strlen(TEMP_FILE_PREFIX)) == 0 ||
           std::strncmp(name, STAGING_PREFIX, std::strlen(STAGING_PREFIX)) == 0;
}

void scan_files(const std::string& source_root, const ScanOptions& options,
                const std::function<void(std::string&&)>& emit) {
    struct stat st {};
    // A root that is missing or not a folder yields nothing and is not reported. A root that is
    // itself a link is followed whatever the options say.
    if (::stat(source_root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    TreeWalker(options, emit).walk(source_root, FolderId{st.st_dev, st.st_ino});
}

std::vector<std::string> scan_files(const std::string& source_root, bool follow_symlinks) {
    std::vector<std::string> files;
    ScanOptions options;
    options.follow_symlinks = follow_symlinks;
    scan_files(source_root, options,
               [&files](std::string&& path) { files.push_back(std::move(path)); });
    return files;
}

}  // namespace tessivar
