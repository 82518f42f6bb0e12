#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/fs/file_io.h"

namespace tessivar {

enum class LockedJob : std::uint8_t { Backup, Verification };

// The job that holds a state file, as its lock file tells.
struct LockHolder {
    std::int64_t pid = 0;
    std::string started;  // local time, "2026-12-17 05:12:03"
    std::string program;  // the holder's program, "tessivar-cli" or "tessivar"
    std::string job;      // "backup" or "verify"
};

// Another job holds the state file; the text says which.
class StateInUseError : public std::runtime_error {
public:
    StateInUseError(const std::string& db_path, const std::optional<LockHolder>& holder);
};

// The exclusive lock of one state file for the whole of one job (a backup or a verification), so
// that two jobs never do the same work at once. The operating system holds it, on the file
// `{state file}.lock` beside the state file: it goes with the process that holds it, however that
// ends, so a lock file left on disk is never a lock. The file's content only tells a refused job
// which job holds the state file.
class StateLock {
public:
    // Takes the lock for `job`, making the state file's folder when it is missing. Throws
    // StateInUseError when another job holds it (in this process or another), and
    // std::system_error when the lock file cannot be made.
    static StateLock take(const std::string& db_path, LockedJob job);

    StateLock(StateLock&&) noexcept = default;
    StateLock& operator=(StateLock&&) noexcept = default;

private:
    explicit StateLock(OpenFile file) : file_(std::move(file)) {}
    OpenFile file_;
};

std::string lock_file_path(const std::string& db_path);

}  // namespace tessivar
