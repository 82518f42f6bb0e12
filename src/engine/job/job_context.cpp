#include "engine/job/job_context.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fs/file_io.h"
#include "engine/fs/file_tree.h"
#include "engine/fs/refused_names.h"
#include "engine/fs/temporary_names.h"
#include "engine/job/file_copy.h"
#include "engine/job/scan_files.h"
#include "engine/util/paths.h"
#include "engine/util/per_thread.h"
#include "engine/util/sync.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

// Bumped by every new job, so that nothing resolved for an earlier job is reused.
std::atomic<std::uint64_t> job_generation{1};

void make_folders(const std::string& folder) {
    FileSystem& files = file_system();
    FileStatus status;
    if (files.status(folder, status, true) == 0 && status.kind == FileKind::folder) return;
    const std::string parent = parent_folder(folder);
    if (parent != folder && parent != ".") make_folders(parent);
    if (const int error = files.make_folder(folder); error != 0 && error != EEXIST) {
        if (failed_for_refused_name(error, temporary_name_stem(parent),
                                    std::string(base_name(folder))))
            throw refused_name_error(error, folder);
        throw os_error(error, folder);
    }
    if (const int error = files.status(folder, status, true)) throw os_error(error, folder);
    if (status.kind != FileKind::folder) throw os_error(EEXIST, folder);
}

}  // namespace

void FolderMaker::ensure(const std::string& folder) {
    // Files arrive folder by folder: most calls ask again for the folder this thread just made.
    // A job with a second copy asks each destination's maker in turn, so a thread keeps its last
    // folder for two makers.
    struct Last {
        const FolderMaker* maker = nullptr;
        std::uint64_t generation = 0;
        std::string folder;
    };
    static PerThread<std::array<Last, 2>> lasts;
    std::array<Last, 2>& kept = lasts.get();
    const std::uint64_t generation = job_generation.load();
    Last& last = kept[0].maker == this                                          ? kept[0]
                 : kept[1].maker == this                                        ? kept[1]
                 : kept[0].maker == nullptr || kept[0].generation != generation ? kept[0]
                                                                                : kept[1];
    if (last.maker == this && generation == last.generation && folder == last.folder) return;
    {
        std::lock_guard lock(mutex_);
        if (made_.count(folder) == 0) {
            // Made or cleaned under the lock, so that two workers never clean one folder at once.
            // A folder that is there already only has the leftovers of ended runs cleared; one
            // that is missing is made, but not where the drive was.
            if (!remove_stale_temporaries(folder)) {
                if (watch_.lost()) throw DestinationLostError(folder);
                make_folders(folder);
            }
            made_.insert(folder);
        }
    }
    last.maker = this;
    last.generation = generation;
    last.folder = folder;
}

void DestinationWatch::start(const std::string& root) {
    root_ = root;
    watching_ = file_system().status(root_, identity_, true) == 0;
}

bool DestinationWatch::root_replaced() {
    if (lost_.load()) return true;
    if (!watching_) return false;
    FileStatus now;
    if (file_system().status(root_, now, true) == 0 && now.same_file(identity_)) return false;
    lost_.store(true);
    return true;
}

bool DestinationWatch::wrote_elsewhere(std::uint64_t device) {
    if (lost_.load()) return true;
    if (!watching_ || device == identity_.device) return false;
    return root_replaced();
}

bool DestinationWatch::lost() {
    if (root_replaced()) return true;
    if (!watching_) return false;
    // A driver that died may still have the root's status in the kernel's cache; opening the
    // root needs an answer from the driver.
    OpenFile root;
    if (root.open(root_, OpenFor::folder) == 0) return false;
    lost_.store(true);
    return true;
}

JobContext::JobContext(const std::string& db_path, const std::string& dest_root,
                       const CopySettings& copies, const std::string& second_root)
    : store(db_path, dest_root, resolved_folder(dest_root), second_root,
            second_root.empty() ? std::string() : resolved_folder(second_root)),
      settings(copies) {
    if (!second_root.empty()) second = std::make_unique<SecondDestination>(second_root);
    ++job_generation;
}

namespace {

// The process id written into a temporary name after its prefix, or 0.
std::int64_t writer_of(const char* name) {
    const char* digits = std::strchr(name, '-');  // ".tessivar-tmp-" and ".tessivar-stage-"
    digits = digits ? std::strchr(digits + 1, '-') : nullptr;
    if (digits == nullptr) return 0;
    char* end = nullptr;
    const long pid = std::strtol(digits + 1, &end, 10);
    return (end != digits + 1 && *end == '-' && pid > 0) ? pid : 0;
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

// How long the statuses a folder's listing gave stand for the files in it: about as long as a
// modification time may move and still count as the same (the skip test's second).
constexpr auto LISTING_LIFETIME = std::chrono::seconds(1);

// Names looked up by their view, without a string made for each.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
        return std::hash<std::string_view>{}(name);
    }
};

// A folder held open for looking up the names in it, and for a source folder its path with the
// links resolved. Files arrive folder by folder and the workers take turns at them, so all of
// them need the same few folders at a time: one handle serves them all.
//
// Where the system's listing carries each name's status (Windows), the folder's names are listed
// with their statuses when it is opened, so that looking at a file opens nothing: on Windows an
// open is most of what a status costs, and what a virus scanner watches. The listing is taken
// again once it is a second old.
struct FolderHandle {
    std::string path;
    OpenFile folder;
    std::string resolved;  // empty for a destination folder, or when it could not be resolved
    bool listed = false;
    Clock::time_point listed_at;
    std::unordered_map<std::string, FileStatus, NameHash, std::equal_to<>> statuses;

    bool listing_expired(Clock::time_point now) const {
        return listed && now - listed_at >= LISTING_LIFETIME;
    }
};

void list_statuses(FolderHandle& handle) {
    std::vector<ListedStatus> entries;
    handle.listed_at = Clock::now();
    if (file_system().list_statuses(handle.folder.get(), entries) != 0) return;
    handle.listed = true;
    handle.statuses.reserve(entries.size());
    for (ListedStatus& entry : entries)
        handle.statuses.emplace(std::move(entry.name), entry.status);
}

// Listings the walk of the source took, kept for the source folders' handles while they stand: a
// folder whose files come up within a second of its listing is not listed a second time. A long
// walk keeps only the listings of its last second.
class SourceListings {
public:
    void keep(const std::string& folder, const std::vector<FolderEntry>& listing,
              std::uint64_t generation) {
        const Clock::time_point now = Clock::now();
        Listing kept;
        kept.taken_at = now;
        for (const FolderEntry& entry : listing) {
            if (entry.status) kept.statuses.emplace(entry.name, *entry.status);
        }
        // Where the listing carries no statuses (POSIX), the folder's handle asks its names.
        if (kept.statuses.empty()) return;
        std::lock_guard lock(mutex_);
        start_generation(generation);
        while (!order_.empty() && now - order_.front().first >= LISTING_LIFETIME) {
            if (auto old = listings_.find(order_.front().second);
                old != listings_.end() && old->second.taken_at == order_.front().first)
                listings_.erase(old);
            order_.pop_front();
        }
        order_.emplace_back(now, folder);
        listings_.insert_or_assign(folder, std::move(kept));
    }

    // Hands the standing listing of `folder` to its handle; false when there is none.
    bool take(const std::string& folder, FolderHandle& handle, std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        start_generation(generation);
        const auto found = listings_.find(folder);
        if (found == listings_.end()) return false;
        Listing listing = std::move(found->second);
        listings_.erase(found);
        if (Clock::now() - listing.taken_at >= LISTING_LIFETIME) return false;
        handle.listed = true;
        handle.listed_at = listing.taken_at;
        handle.statuses = std::move(listing.statuses);
        return true;
    }

private:
    struct Listing {
        Clock::time_point taken_at;
        std::unordered_map<std::string, FileStatus, NameHash, std::equal_to<>> statuses;
    };

    void start_generation(std::uint64_t generation) {
        if (generation == generation_) return;
        listings_.clear();
        order_.clear();
        generation_ = generation;
    }

    Mutex mutex_;
    std::uint64_t generation_ = 0;
    std::unordered_map<std::string, Listing> listings_;
    std::deque<std::pair<Clock::time_point, std::string>> order_;  // oldest first
};

SourceListings& source_listings() {
    static SourceListings listings;
    return listings;
}

class FolderHandles {
public:
    // The handle of `folder`, opened now unless a worker has it already; nothing
    // when the folder cannot be opened, which is not remembered: a destination folder is made
    // later in the job.
    std::shared_ptr<const FolderHandle> get(std::string_view folder_path, FolderRole role,
                                            std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        if (generation != generation_) {
            recent_.clear();
            generation_ = generation;
        }
        const Clock::time_point now = Clock::now();
        for (auto it = recent_.begin(); it != recent_.end(); ++it) {
            if ((*it)->path != folder_path) continue;
            if (!(*it)->listing_expired(now)) return *it;
            recent_.erase(it);
            break;
        }
        const std::string folder(folder_path);
        auto handle = std::make_shared<FolderHandle>();
        if (handle->folder.open(folder, OpenFor::folder) != 0) return nullptr;
        handle->path = folder;
        if (role == FolderRole::Source) file_system().resolve(folder, handle->resolved);
        if (role != FolderRole::Source || !source_listings().take(folder, *handle, generation))
            list_statuses(*handle);
        if (recent_.size() == RECENT_FOLDERS) recent_.erase(recent_.begin());
        recent_.push_back(handle);
        return handle;
    }

private:
    // A few more than the workers, which are seldom more than one folder apart.
    static constexpr std::size_t RECENT_FOLDERS = 16;

    Mutex mutex_;
    std::uint64_t generation_ = 0;
    std::vector<std::shared_ptr<const FolderHandle>> recent_;
};

FolderHandles& folder_handles(FolderRole role) {
    static FolderHandles handles[2];
    return handles[role == FolderRole::Source ? 0 : 1];
}

// The handle of `folder`, from this worker's last ones when it is the same folder. A worker keeps
// its last source folder and its last two destination folders: a job with a second copy looks
// at the same folder in each destination in turn.
const FolderHandle* folder_handle(std::string_view folder, FolderRole role) {
    struct Last {
        std::shared_ptr<const FolderHandle> handle;
        std::uint64_t generation = 0;
    };
    struct Lasts {
        std::array<Last, 3> slots;  // the source's, then two destinations'
        std::size_t older_destination = 1;
    };
    static PerThread<Lasts> lasts;
    Lasts& kept = lasts.get();
    std::size_t slot = 0;
    if (role == FolderRole::Destination) {
        const auto holds = [&](std::size_t index) {
            return kept.slots[index].handle && kept.slots[index].handle->path == folder;
        };
        slot = holds(1) ? 1 : holds(2) ? 2 : kept.older_destination;
        kept.older_destination = slot == 1 ? 2 : 1;
    }
    Last& mine = kept.slots[slot];
    const std::uint64_t generation = job_generation.load();
    if (!mine.handle || generation != mine.generation || mine.handle->path != folder ||
        (mine.handle->listed && mine.handle->listing_expired(Clock::now()))) {
        mine.handle = folder_handles(role).get(folder, role, generation);
        mine.generation = generation;
    }
    return mine.handle.get();
}

// The names in destination folder `folder` that start as the engine's own do; false when it
// cannot be listed. They come from the listing the workers' look at their outputs takes anyway:
// a folder of photographs is listed once.
bool engine_names_in(const std::string& folder, std::vector<std::string>& names) {
    const FolderHandle* handle = folder_handle(folder, FolderRole::Destination);
    if (handle == nullptr) return false;
    if (handle->listed) {
        for (const auto& listed : handle->statuses) {
            if (listed.first.starts_with(ENGINE_NAME_START)) names.push_back(listed.first);
        }
        return true;
    }
    std::vector<FolderEntry> entries;
    if (file_system().list_folder(folder, entries) != 0) return false;
    for (FolderEntry& entry : entries) {
        if (entry.name.starts_with(ENGINE_NAME_START)) names.push_back(std::move(entry.name));
    }
    return true;
}

}  // namespace

bool destination_lists_statuses(const std::string& dest_root) {
    const FolderHandle* handle = folder_handle(dest_root, FolderRole::Destination);
    return handle != nullptr && handle->listed;
}

void keep_source_listing(const std::string& folder, const std::vector<FolderEntry>& listing) {
    source_listings().keep(folder, listing, job_generation.load());
}

int status_in_folder(std::string_view folder, std::string_view name, FileStatus& status,
                     FolderRole role, bool* from_listing) {
    // A name looked up from its folder's descriptor spares the walk of the whole path, which is
    // most of what a status costs.
    const FolderHandle* handle = folder_handle(folder, role);
    if (handle == nullptr) return ENOENT;
    if (from_listing) *from_listing = false;
    // A name the listing does not hold is asked for all the same: it may have come since, or be
    // spelt in another case on a destination that ignores case, or be a link.
    if (handle->listed) {
        if (auto found = handle->statuses.find(name); found != handle->statuses.end()) {
            status = found->second;
            if (from_listing) *from_listing = true;
            return 0;
        }
    }
    return file_system().status_at(handle->folder.get(), std::string(name), status, false);
}

bool remove_stale_temporaries(const std::string& folder) {
    std::vector<std::string> names;
    if (!engine_names_in(folder, names)) return false;
    FileSystem& files = file_system();
    const std::int64_t own_pid = files.process_id();
    for (const std::string& name : names) {
        if (!is_engine_temporary(name.c_str())) continue;
        const std::int64_t pid = writer_of(name.c_str());
        if (pid == 0 || (pid != own_pid && !files.process_alive(pid)))
            remove_tree(join_path(folder, name));
    }
    return true;
}

std::string resolved_state_key(const std::string& src, FileStatus* own_status, bool* status_valid,
                               bool* from_listing) {
    // Resolve the folder (which exists for every listed file) and keep the name, unless the
    // file itself is a link: then the link's target is the file.
    FileStatus st;
    const std::string_view folder = parent_folder_view(src);
    const bool found =
        status_in_folder(folder, base_name(src), st, FolderRole::Source, from_listing) == 0;
    const bool is_link = found && st.kind == FileKind::link;
    if (status_valid) *status_valid = found && !is_link;
    if (own_status && found && !is_link) *own_status = st;
    if (!is_link) {
        const FolderHandle* handle = folder_handle(folder, FolderRole::Source);
        if (handle != nullptr && !handle->resolved.empty())
            return join_path(handle->resolved, base_name(src));
    }
    std::string resolved;
    const int error = file_system().resolve(src, resolved);
    if (error == 0) return resolved;
    // A link that leads nowhere stands for itself, in its resolved folder.
    if (file_system().resolve(std::string(folder), resolved) == 0)
        return join_path(resolved, base_name(src));
    throw os_error(error, src);
}

}  // namespace tessivar
