#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tessivar {

// Walks the tree below `source_root` top-down: each folder's files (in the order the file system
// lists them), then each of its subfolders with everything below it. Links to files, dangling
// links and special files count as files; links to folders are entered only with
// `follow_symlinks`, and never when the folder is already being walked on the current path.
// A folder that cannot be listed whole is skipped silently with everything below it.
void scan_files(const std::string& source_root, bool follow_symlinks,
                const std::function<void(std::string&&)>& emit);
std::vector<std::string> scan_files(const std::string& source_root, bool follow_symlinks = false);

}  // namespace tessivar
