#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "engine/util/sync.h"

namespace tessivar {

// Private folders inside destination folders where conversions write, so that a failed or
// cut-off conversion never leaves an output that looks finished. A conversion takes one and gives
// it back; a folder given back empty serves the next conversion into the same destination folder,
// which spares a folder creation and removal per file. A few idle folders are kept, the oldest go
// first, and `remove_all` (or the end of the object) removes the rest.
class StagingFolders {
public:
    explicit StagingFolders(std::size_t idle_kept = 8) : idle_kept_(idle_kept) {}
    ~StagingFolders() { remove_all(); }
    StagingFolders(const StagingFolders&) = delete;
    StagingFolders& operator=(const StagingFolders&) = delete;

    // An empty staging folder inside `dest_folder`; throws std::system_error.
    std::string take(const std::string& dest_folder);
    // Keeps `staging` for the next conversion into `dest_folder` when it is empty, removes it
    // with whatever it holds otherwise.
    void give_back(const std::string& dest_folder, const std::string& staging);
    void remove_all();

private:
    const std::size_t idle_kept_;
    Mutex mutex_;
    std::deque<std::pair<std::string, std::string>> idle_;  // destination, staging; oldest first
};

// One conversion's hold on a staging folder, given back on every path out.
class StagingLease {
public:
    StagingLease(StagingFolders& folders, const std::string& dest_folder)
        : folders_(folders), dest_folder_(dest_folder), path_(folders.take(dest_folder)) {}
    ~StagingLease() { folders_.give_back(dest_folder_, path_); }
    StagingLease(const StagingLease&) = delete;
    StagingLease& operator=(const StagingLease&) = delete;
    const std::string& path() const { return path_; }

private:
    StagingFolders& folders_;
    const std::string dest_folder_;
    const std::string path_;
};

}  // namespace tessivar
