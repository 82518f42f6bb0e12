#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/fs/file_system.h"

namespace tessivar {

struct ScanOptions {
    bool follow_symlinks = false;
    // A folder left out of the walk with everything below it (a destination inside the source).
    std::string excluded_folder;
    // Told of every folder that cannot be listed, with the error number, instead of skipping it
    // silently.
    std::function<void(const std::string& folder, int error_number)> on_unreadable;
    // Shown every folder's whole listing as it is taken, before its names are walked.
    std::function<void(const std::string& folder, const std::vector<FolderEntry>& listing)>
        on_listed;
};

// Walks the tree below `source_root` top-down: each folder's files (in the order the file system
// lists them), then each of its subfolders with everything below it. Links to files, dangling
// links and special files count as files; links to folders are entered only with
// `follow_symlinks`, and never when the folder is already being walked on the current path.
// A folder that cannot be listed whole is left out with everything below it. The engine's own
// temporary files and staging folders are never listed.
void scan_files(const std::string& source_root, const ScanOptions& options,
                const std::function<void(std::string&&)>& emit);
std::vector<std::string> scan_files(const std::string& source_root, bool follow_symlinks = false);

}  // namespace tessivar
