#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/convert/wine_launcher.h"
#include "engine/fs/file_system.h"
#include "engine/job/staging_folders.h"
#include "engine/settings/job_settings.h"
#include "engine/state/job_store.h"

namespace tessivar {

// Destination folders already made during this job, so each is created once. The first time a
// job uses a folder, temporary files and staging folders that an ended run left in it are removed.
class FolderMaker {
public:
    // Creates `folder` with its missing parents; throws std::system_error.
    void ensure(const std::string& folder);

private:
    std::mutex mutex_;
    std::unordered_set<std::string> made_;
};

// What every file of one job shares: the state database, the folders made and the settings.
struct JobContext {
    JobContext(const std::string& db_path, const std::string& dest_root,
               const CopySettings& copies);

    JobStore store;
    FolderMaker folders;
    StagingFolders staging;
    CopySettings settings;
    double converter_timeout_seconds = DEFAULT_CONVERTER_TIMEOUT_SECONDS;
    // Listed files whose target another listed file owns, with that owner.
    std::unordered_map<std::string, std::string> clashes;
    // Set when the converter is a Windows program run through Wine.
    const WineSession* wine = nullptr;
};

// Removes the engine's temporary files and staging folders in `folder` whose writing process has
// ended (a run that was killed or lost its power leaves them behind).
void remove_stale_temporaries(const std::string& folder);

// The status of `name` in `folder`, links not followed: 0, or the errno value of the failure.
// Cheaper than the status of the whole path for a run of names in one folder.
enum class FolderRole { Source, Destination };
int status_in_folder(const std::string& folder, std::string_view name, FileStatus& status,
                     FolderRole role);

// The state key of a listed file: its absolute path with symbolic links resolved. When the file
// itself is no link, `own_status` receives its status (saving the caller a second look).
std::string resolved_state_key(const std::string& src, FileStatus* own_status = nullptr,
                               bool* status_valid = nullptr);

}  // namespace tessivar
