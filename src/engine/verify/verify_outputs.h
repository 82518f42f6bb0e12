#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/events/engine_event.h"
#include "engine/settings/job_settings.h"

namespace tessivar {

// How far one verification may go: with `max_seconds`, no output is started after that many
// seconds (the outputs being read then are finished), though the first one always is.
struct VerifyLimits {
    std::optional<double> max_seconds;
    // Reads what the page cache holds instead of the drive: faster right after a backup, but a
    // copy still in memory can hide a bad sector.
    bool through_cache = false;
};

// The bytes read so far and the recorded bytes of every output, for a progress display; updated
// block by block while the verification runs.
struct VerifyBytes {
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{0};
};

struct VerifyReport {
    bool refused = false;  // nothing could be checked (no destination, no records ...)
    bool unsaved = false;  // the verdicts could not be written to the state file
    bool interrupted = false;
    bool limit_reached = false;
    std::int64_t checked = 0;
    std::int64_t ok = 0;
    std::int64_t missing = 0;
    std::int64_t changed = 0;
    std::int64_t unreadable = 0;
    std::int64_t left = 0;  // recorded outputs not checked by this run
    // The second copy's destination could not be checked (not there, nothing recorded for it).
    bool second_refused = false;

    std::int64_t bad() const { return missing + changed + unreadable; }
};

// Re-reads every output recorded for the destination of `settings`, the ones verified longest ago
// first, on `workers` threads, and compares each with its recorded SHA-1. Reports on `events` as
// a backup does: a "progress" and a "result" per output (status "ok", "missing", "changed" or
// "unreadable"), a summary "log" and one "status" ("Completato" only when every output was
// checked and found as recorded). Writes the time and verdict of every check to the output's
// record; changes nothing else. A set `stop` starts no further output.
VerifyReport verify_outputs(const Settings& settings, const VerifyLimits& limits,
                            EventQueue& events, const std::atomic<bool>& stop, VerifyBytes& bytes);

}  // namespace tessivar
