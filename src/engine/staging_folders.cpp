/*
 * Hands out staging folders inside a destination folder and keeps emptied ones idle for reuse by a
 * later take for the same destination. A folder leaves the idle queue while in use, and give_back
 * queues it again only when empty. The mutex guards the queue alone; folders are deleted after it
 * is released.
 */
#include "staging_folders.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "file_copy.h"
#include "paths.h"
#include "system_error_text.h"

namespace tessivar {

namespace {

bool is_empty_folder(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    bool empty = true;
    while (const dirent* item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

void remove_folder(const std::string& path) {
    if (::rmdir(path.c_str()) == 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace

std::string StagingFolders::take(const std::string& dest_folder) {
    {
        std::lock_guard lock(mutex_);
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
            if (it->first != dest_folder) continue;
            std::string staging = std::move(it->second);
            // A reverse iterator's base() is one element past its own, so stepping on first gives
            // this entry's forward iterator.
            idle_.erase(std::next(it).base());
            return staging;
        }
    }
    std::string pattern = join_path(
        dest_folder, std::string(STAGING_PREFIX) + std::to_string(::getpid()) + "-XXXXXX");
    // mkdtemp fills in the X's in place, so pattern then holds the created path.
    if (::mkdtemp(pattern.data()) == nullptr) throw os_error(errno, pattern);
    return pattern;
}

void StagingFolders::give_back(const std::string& dest_folder, const std::string& staging) {
    // A folder that cannot be opened counts as not empty, so it is removed, not reused.
    if (!is_empty_folder(staging)) {
        remove_folder(staging);
        return;
    }
    std::vector<std::string> evicted;
    {
        std::lock_guard lock(mutex_);
        idle_.emplace_back(dest_folder, staging);
        // Oldest go first: with idle_kept_ at 2, a third folder evicts the front one.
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
        idle.swap(idle_);
    }
    for (const auto& entry : idle)
        remove_folder(entry.second);
}

}  // namespace tessivar
