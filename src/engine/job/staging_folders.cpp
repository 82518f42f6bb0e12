/*
 * Hands out staging folders inside a destination folder and keeps emptied ones for reuse. A folder
 * in use is absent from the shared idle list, so no two takers hold the same one. The mutex guards
 * that list alone; folders are made, checked and removed outside it.
 */
#include "engine/job/staging_folders.h"

#include <cerrno>
#include <vector>

#include "engine/fs/file_io.h"
#include "engine/fs/file_system.h"
#include "engine/fs/file_tree.h"
#include "engine/job/file_copy.h"
#include "engine/util/paths.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

constexpr int NAME_ATTEMPTS = 100;

bool is_empty_folder(const std::string& path) {
    std::vector<FolderEntry> entries;
    return file_system().list_folder(path, entries) == 0 && entries.empty();
}

// A new folder inside `dest_folder` that only its maker uses, like mkdtemp's.
std::string make_staging_folder(const std::string& dest_folder) {
    FileSystem& files = file_system();
    const std::string stem = join_path(
        dest_folder, std::string(STAGING_PREFIX) + std::to_string(files.process_id()) + "-");
    std::string path;
    // Starting at EEXIST lets the loop begin; a taken name draws a new suffix, any other failure
    // ends it at once.
    int error = EEXIST;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && error == EEXIST; ++attempt) {
        path = stem + unique_suffix();
        error = files.make_folder(path, 0700);
    }
    if (error != 0) throw os_error(error, path);
    return path;
}

void remove_folder(const std::string& path) {
    if (file_system().remove_folder(path) == 0) return;
    remove_tree(path);
}

}  // namespace

std::string StagingFolders::take(const std::string& dest_folder) {
    {
        std::lock_guard lock(mutex_);
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
            if (it->first != dest_folder) continue;
            std::string staging = std::move(it->second);
            // A reverse iterator's base() is one element past it, so stepping on first erases this
            // very entry.
            idle_.erase(std::next(it).base());
            return staging;
        }
    }
    return make_staging_folder(dest_folder);
}

void StagingFolders::give_back(const std::string& dest_folder, const std::string& staging) {
    // A folder with leftovers, or one that cannot be listed, is not reused.
    if (!is_empty_folder(staging)) {
        remove_folder(staging);
        return;
    }
    std::vector<std::string> evicted;
    {
        std::lock_guard lock(mutex_);
        idle_.emplace_back(dest_folder, staging);
        // The front has been idle longest: with idle_kept_ at 2, a third folder given back evicts
        // the first.
        while (idle_.size() > idle_kept_) {
            evicted.push_back(std::move(idle_.front().second));
            idle_.pop_front();
        }
    }
    for (const auto& path : evicted)
        remove_folder(path);
}

void StagingFolders::remove_all() {
    std::deque<std::pair<std::string, std::string>> idle;
    {
        std::lock_guard lock(mutex_);
        // Folders still taken are not in the list, so they stay.
        idle.swap(idle_);
    }
    for (const auto& entry : idle)
        remove_folder(entry.second);
}

}  // namespace tessivar
