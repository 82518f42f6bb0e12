#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fault_tally.h"
#include "workspace.h"

namespace tessivar::faults {

// One row of the state database, keyed by its resolved source path.
struct StateEntry {
    double mtime = 0.0;
    std::int64_t size = 0;
    std::string sha1;
    std::string status;
};

// The rows of `processed`; empty when the file or the table does not exist yet. Opened for
// writing, so that a journal left by a killed writer is rolled back first, as SQLite does.
std::map<std::string, StateEntry> read_state(const std::filesystem::path& db);
// The database answers "ok" to its integrity check.
bool state_db_intact(const std::filesystem::path& db);

enum class Handling { Convert, Copy, PassOver };
Handling handling_of(const std::filesystem::path& source_file, const ConfigRecord& cfg);

// Where the output of a source file below ws.src() belongs.
std::filesystem::path target_of(const Workspace& ws, const std::filesystem::path& source_file);

// The output equals the source's bytes (a copy) or the stand-in converter's header followed by
// them (a conversion). Compared in blocks, so large files are fine.
bool output_matches(const std::filesystem::path& target, const std::filesystem::path& source,
                    Handling handling);

struct Findings {
    std::vector<std::string> problems;
    std::size_t lost = 0;  // source files with no complete output after all

    bool ok() const { return problems.empty(); }
    std::string text() const;
};

// Every file below ws.src() that is converted or copied is recorded "done" and has a complete
// output, and no temporary name is left in the destination. `except` lists source files that
// are expected to end otherwise.
Findings check_everything_backed_up(const Workspace& ws,
                                    const std::set<std::filesystem::path>& except = {});
// The usual closing check of a fault: everything backed up (a failed expectation otherwise), and
// the files without a complete output counted as lost for `fault`.
void expect_everything_backed_up(const Workspace& ws, InjectedFault& fault);

// Every row that says "done" for a source file that is still as it was has a complete output:
// the promise that must hold even right after a crash.
Findings check_done_rows_complete(const Workspace& ws);

// The engine's temporary files and staging folders anywhere below `folder`.
std::vector<std::filesystem::path> leftover_temporaries(const std::filesystem::path& folder);
bool is_temporary_name(const std::string& name);

// The regular files below ws.src(), leaving out the destination when it lies inside.
std::vector<std::filesystem::path> source_files(const Workspace& ws);

// A process id that no process can have (at or above the kernel's pid_max).
int unused_pid();

}  // namespace tessivar::faults
