#include "engine/job/scan_files.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/fs/apple_double.h"
#include "engine/fs/file_system.h"
#include "engine/fs/temporary_names.h"
#include "engine/util/paths.h"

namespace tessivar {

namespace {

// A folder seen again through a link is one it has been in: same device and file number, or on
// Windows the same volume and file index.
struct FolderId {
    std::uint64_t device;
    std::uint64_t file_id;
    bool operator==(const FolderId&) const = default;
};

FolderId id_of(const FileStatus& status) {
    return FolderId{status.device, status.file_id};
}

struct Entry {
    std::string name;
    bool is_folder = false;
    bool is_link = false;
};

class TreeWalker {
public:
    TreeWalker(const ScanOptions& options, const std::function<void(std::string&&)>& emit)
        : options_(options), emit_(emit), files_(file_system()) {
        FileStatus status;
        if (!options.excluded_folder.empty() &&
            files_.status(options.excluded_folder, status, true) == 0 &&
            status.kind == FileKind::folder) {
            excluded_ = id_of(status);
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
        path_.push_back(id);
        for (auto& entry : entries) {
            if (!entry.is_folder || (entry.is_link && !options_.follow_symlinks)) continue;
            std::string child = join_path(folder, entry.name);
            FileStatus status;
            // A folder reached without a link lies on this folder's device; through one it may
            // be anywhere.
            if (const int error = entry.is_link
                                      ? files_.status(child, status, true)
                                      : files_.status_on_device(id.device, child, status)) {
                // A folder that cannot even be looked at (a path too long, no search right)
                // is reported like one that cannot be listed.
                if (options_.on_unreadable) options_.on_unreadable(child, error);
                continue;
            }
            const FolderId child_id = id_of(status);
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
    int list_folder(const std::string& folder, std::vector<Entry>& entries) {
        listing_.clear();
        const int error_number = files_.list_folder(folder, listing_);
        if (error_number != 0) return error_number;
        if (options_.on_listed) options_.on_listed(folder, listing_);
        for (auto& item : listing_) {
            if (is_engine_temporary(item.name.c_str())) continue;
            // The Finder's data that macOS leaves on cards and drives beside each file it touched.
            if (item.kind != FileKind::folder && is_apple_double(item.name)) continue;
            Entry entry{std::move(item.name), item.kind == FileKind::folder,
                        item.kind == FileKind::link};
            if (entry.is_link) {
                FileStatus target;
                entry.is_folder = files_.status(join_path(folder, entry.name), target, true) == 0 &&
                                  target.kind == FileKind::folder;
            }
            entries.push_back(std::move(entry));
        }
        return 0;
    }

    const ScanOptions& options_;
    const std::function<void(std::string&&)>& emit_;
    FileSystem& files_;
    std::vector<FolderEntry> listing_;  // kept, so that its room serves every folder
    std::optional<FolderId> excluded_;
    std::vector<FolderId> path_;
};

}  // namespace

void scan_files(const std::string& source_root, const ScanOptions& options,
                const std::function<void(std::string&&)>& emit) {
    FileStatus status;
    if (file_system().status(source_root, status, true) != 0 || status.kind != FileKind::folder)
        return;
    TreeWalker(options, emit).walk(source_root, id_of(status));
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
