#pragma once

struct sqlite3;

namespace tessivar {

// Has SQLite's own syncs of the state file and its journal reach the drive's surface, not only
// its cache: on macOS, where fsync leaves the data in the drive's cache, they become F_FULLFSYNC.
// Systems whose fsync already does so have no full sync, and SQLite takes the setting as a no-op
// there. Set on every connection that writes the state file.
void ask_for_full_syncs(sqlite3* connection);

}  // namespace tessivar
