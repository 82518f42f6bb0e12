#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/convert/wine_launcher.h"
#include "engine/fs/file_system.h"
#include "engine/fs/name_folding.h"
#include "engine/job/staging_folders.h"
#include "engine/settings/job_settings.h"
#include "engine/state/job_store.h"
#include "engine/util/sync.h"

namespace tessivar {

class OutputPrefetch;

// The destination's root as the job found it, to tell when the drive under it goes away in the
// middle of the job: unplugged (the root no longer answers: ENOTCONN, ENODEV, EIO) or unmounted
// (the path leads to another folder, the empty one the drive was mounted on).
class DestinationWatch {
public:
    // Notes which folder `root` is now; a root that cannot be looked at is not watched.
    void start(const std::string& root);
    // Whether the root is gone (it no longer answers) or another folder; once gone, it stays
    // gone for this job.
    bool lost();
    // The cheaper half of that: whether the root is another folder, or cannot even be looked at.
    bool root_replaced();
    // Whether a file just written on `device` went somewhere other than this destination, as a
    // copy does onto the bare folder a drive leaves when it is unmounted. Only a device other
    // than the root's has the root looked at: it may also be a drive mounted inside the
    // destination.
    bool wrote_elsewhere(std::uint64_t device);
    bool was_lost() const { return lost_.load(); }
    const std::string& root() const { return root_; }
    // Set once the root is found gone.
    const std::atomic<bool>& lost_flag() const { return lost_; }

private:
    std::string root_;
    FileStatus identity_;
    bool watching_ = false;
    std::atomic<bool> lost_{false};
};

// The failure of a file whose destination went away.
class DestinationLostError : public std::runtime_error {
public:
    explicit DestinationLostError(const std::string& root)
        : std::runtime_error("destination no longer available: '" + root + "'") {}
};

// Destination folders already made during this job, so each is created once. The first time a
// job uses a folder, temporary files and staging folders that an ended run left in it are removed.
class FolderMaker {
public:
    explicit FolderMaker(DestinationWatch& watch) : watch_(watch) {}
    // Creates `folder` with its missing parents; throws std::system_error, or
    // DestinationLostError rather than make a folder where the drive was.
    void ensure(const std::string& folder);

private:
    DestinationWatch& watch_;
    Mutex mutex_;
    std::unordered_set<std::string> made_;
};

// Where a job's second copy goes: a destination with its own watch, folders and way of comparing
// names, so that one copy may go to an exFAT drive and the other to ext4.
struct SecondDestination {
    explicit SecondDestination(std::string root) : root(std::move(root)) {}
    const std::string root;
    DestinationWatch watch;
    FolderMaker folders{watch};
    NameFolding folding;
    // Listed files whose target another listed file owns in this destination, with that owner.
    std::unordered_map<std::string, std::string> clashes;
};

// What every file of one job shares: the state database, the folders made and the settings.
struct JobContext {
    // `second_root`, when not empty, is where the job's second copy goes.
    JobContext(const std::string& db_path, const std::string& dest_root, const CopySettings& copies,
               const std::string& second_root = {});

    JobStore store;
    DestinationWatch destination;
    FolderMaker folders{destination};
    StagingFolders staging;
    CopySettings settings;
    double converter_timeout_seconds = DEFAULT_CONVERTER_TIMEOUT_SECONDS;
    // How the destination compares names, found out once at the job's start.
    NameFolding folding;
    // Listed files whose target another listed file owns, with that owner.
    std::unordered_map<std::string, std::string> clashes;
    // Set by the first copy whose permission bits the destination did not keep.
    std::atomic<bool> permissions_not_kept{false};
    // Set when the converter is a Windows program run through Wine.
    const WineSession* wine = nullptr;
    // The outputs' statuses asked ahead of the workers, while the files are handed out.
    OutputPrefetch* prefetch = nullptr;
    // The second copy's destination; nothing for a job that makes one copy.
    std::unique_ptr<SecondDestination> second;
    // With two copies: files whose output each destination lacks at the end of their turn.
    std::atomic<std::int64_t> first_missing{0};
    std::atomic<std::int64_t> second_missing{0};
};

// Removes the engine's temporary files and staging folders in `folder` whose writing process has
// ended (a run that was killed or lost its power leaves them behind). False when `folder` cannot
// be listed: it is missing, or no folder.
bool remove_stale_temporaries(const std::string& folder);

// The status of `name` in `folder`, links not followed: 0, or the errno value of the failure.
// Cheaper than the status of the whole path for a run of names in one folder. `from_listing`,
// when given, says whether the status came from the folder's listing (taken up to a second
// earlier) instead of the file itself.
enum class FolderRole { Source, Destination };
int status_in_folder(std::string_view folder, std::string_view name, FileStatus& status,
                     FolderRole role, bool* from_listing = nullptr);

// Whether the destination's folders are listed with their names' statuses, as `dest_root` is:
// then each output's status comes from its folder's listing (Windows).
bool destination_lists_statuses(const std::string& dest_root);

// Keeps the listing the walk of the source took of `folder` for the job's workers, who then need
// not list the folder again while the listing stands (up to a second). Only a listing that
// carries its names' statuses (Windows) is kept.
void keep_source_listing(const std::string& folder, const std::vector<FolderEntry>& listing);

// The state key of a listed file: its absolute path with symbolic links resolved. When the file
// itself is no link, `own_status` receives its status (saving the caller a second look), and
// `from_listing` whether that came from the folder's listing.
std::string resolved_state_key(const std::string& src, FileStatus* own_status = nullptr,
                               bool* status_valid = nullptr, bool* from_listing = nullptr);

}  // namespace tessivar
