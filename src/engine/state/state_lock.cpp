/*
 * Makes sure one job at a time holds a state file, through an operating system lock on a file
 * beside it. `take` opens that file, locks it, checks that the path still leads to it and writes
 * in it who holds it; the returned `StateLock` keeps the file open. A job that finds it locked
 * reads that text to choose between a short wait, when the process named there has ended, and a
 * `StateInUseError` naming the holder. The text never grants the lock.
 */
#include "engine/state/state_lock.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <sstream>
#include <thread>

#include "engine/fs/file_tree.h"
#include "engine/util/paths.h"
#include "engine/util/program_name.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

constexpr std::size_t HOLDER_TEXT_LIMIT = 4096;
// Windows releases a killed process's locks a moment after it ends: a holder that is no longer
// running is waited for this long before the job gives up.
constexpr auto ENDED_HOLDER_WAIT = std::chrono::seconds(3);
// Within the 3 seconds above this allows about 60 attempts.
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(50);
constexpr int MOVED_AWAY_RETRIES = 5;

std::string local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // The Windows function takes its arguments in the opposite order to `localtime_r`.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// One "key value" pair a line, which `read_holder` parses back; the keys must stay the same in
// both.
std::string holder_text(LockedJob job) {
    const std::string program = program_name();
    return "pid " + std::to_string(file_system().process_id()) + "\nstarted " + local_time_now() +
           "\nprogram " + (program.empty() ? "?" : program) + "\njob " +
           (job == LockedJob::Backup ? "backup" : "verify") + "\n";
}

// Gives nothing when the file is empty, cannot be read or lacks a pid or a job, and `take` then
// refuses without naming a holder.
std::optional<LockHolder> read_holder(FileHandle file) {
    std::string text(HOLDER_TEXT_LIMIT, '\0');
    const std::int64_t got = file_system().read_at(file, text.data(), text.size(), 0);
    if (got <= 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(got));
    LockHolder holder;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first space only, so "started 2026-12-17 05:12:03" keeps the space inside
        // its value.
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space);
        std::string value = line.substr(space + 1);
        if (key == "pid") {
            // Text without a number gives 0, which the check at the end rejects.
            holder.pid = std::strtoll(value.c_str(), nullptr, 10);
        } else if (key == "started") {
            holder.started = std::move(value);
        } else if (key == "program") {
            holder.program = std::move(value);
        } else if (key == "job") {
            holder.job = std::move(value);
        }
    }
    // Read while the holder was still writing it: nothing to tell.
    if (holder.pid <= 0 || holder.job.empty()) return std::nullopt;
    return holder;
}

std::string program_phrase(const std::string& program) {
    if (program == "tessivar-cli") return "tessivar-cli";
    if (program == "tessivar") return "la finestra di Tessivar";
    return program;
}

// The article and participle change together with the noun, so each phrase is kept whole.
std::string holder_phrase(const LockHolder& holder) {
    const bool verify = holder.job == "verify";
    return std::string(verify ? "una verifica avviata" : "un backup avviato") + " il " +
           holder.started + " da " + program_phrase(holder.program) + " (processo " +
           std::to_string(holder.pid) + ")";
}

// Whether the lock file open as `file` is still the one at `path`: a lock taken on a file that
// was removed or replaced meanwhile locks nothing anyone else will find.
bool still_at_path(FileHandle file, const std::string& path) {
    FileSystem& files = file_system();
    FileStatus held;
    FileStatus named;
    // A status that cannot be read, as when the path is gone, counts as no longer there.
    return files.status_of(file, held) == 0 && files.status(path, named, false) == 0 &&
           held.same_file(named);
}

}  // namespace

StateInUseError::StateInUseError(const std::string& db_path,
                                 const std::optional<LockHolder>& holder)
    : std::runtime_error("Il file di stato " + db_path + " è già in uso: " +
                         (holder ? holder_phrase(*holder) : std::string("un altro job")) +
                         ". Nessun file è stato toccato: riprova quando sarà finito.") {}

std::string lock_file_path(const std::string& db_path) {
    return db_path + ".lock";
}

StateLock StateLock::take(const std::string& db_path, LockedJob job) {
    FileSystem& files = file_system();
    const std::string path = lock_file_path(db_path);
    // Set once for all attempts, on a clock that changes to the system time do not move.
    const auto deadline = std::chrono::steady_clock::now() + ENDED_HOLDER_WAIT;
    int moved_away = 0;
    for (;;) {
        OpenFile file;
        int error = file.open(path, OpenFor::lock_file, 0666);
        // Opening is meant to create the file, so a missing path points to a missing folder: it is
        // made and the opening tried once more.
        if (error == ENOENT) {
            if (const int made = make_folder_tree(parent_folder(path)))
                throw os_error(made, parent_folder(path));
            error = file.open(path, OpenFor::lock_file, 0666);
        }
        if (error != 0) throw os_error(error, path);

        error = files.lock_exclusive(file.get());
        if (error == 0) {
            // Another process may replace the file between its opening and its locking; the next
            // pass then opens whatever the path names now.
            if (!still_at_path(file.get(), path) && ++moved_away < MOVED_AWAY_RETRIES) continue;
            const std::string text = holder_text(job);
            // Done only once the lock is held, or it would wipe the real holder's text. Emptying
            // the file first keeps the end of a longer old text from showing after a shorter new
            // one.
            if ((error = files.resize(file.get(), 0)) != 0 ||
                (error = write_all(file.get(), text.data(), text.size())) != 0)
                throw os_error(error, path);
            return StateLock(std::move(file));
        }
        // `EWOULDBLOCK` means that someone else has the lock; any other error is a real failure
        // and waiting would not help.
        if (error != EWOULDBLOCK) throw os_error(error, path);
        const std::optional<LockHolder> holder = read_holder(file.get());
        // An unknown holder counts as running, so the job is refused at once instead of waiting.
        const bool holder_ended = holder && !files.process_alive(holder->pid);
        if (!holder_ended || std::chrono::steady_clock::now() >= deadline)
            throw StateInUseError(db_path, holder);
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
}

}  // namespace tessivar
