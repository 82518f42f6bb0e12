#include "engine/state/full_sync.h"

#include <sqlite3.h>

namespace tessivar {

void ask_for_full_syncs(sqlite3* connection) {
    // Neither can fail: a pragma SQLite does not know is no error, and both only set a flag.
    sqlite3_exec(connection, "PRAGMA fullfsync = ON; PRAGMA checkpoint_fullfsync = ON", nullptr,
                 nullptr, nullptr);
}

}  // namespace tessivar
