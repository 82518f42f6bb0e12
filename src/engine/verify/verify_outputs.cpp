#include "engine/verify/verify_outputs.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/settings/job_settings.h"
#include "engine/state/state_db.h"
#include "engine/state/state_lock.h"
#include "engine/util/engine_logger.h"
#include "engine/util/paths.h"
#include "engine/util/sync.h"
#include "engine/util/system_error_text.h"
#include "engine/verify/report_line.h"
#include "engine/verify/verify_check.h"
#include "engine/verify/verify_records.h"

namespace tessivar {

namespace {

using Clock = std::chrono::steady_clock;

// Verdicts are written in groups: one transaction per output would cost more than the check of
// a small file.
constexpr std::size_t VERDICTS_PER_COMMIT = 2000;
constexpr auto COMMIT_INTERVAL = std::chrono::seconds(1);
constexpr auto COLLECT_INTERVAL = std::chrono::milliseconds(20);
// Outputs each worker holds open ahead of their check, their reads already on their way: eight
// keep a drive busy while the workers hash (four left a virtual disk 5 % slower over 100,000
// small files; sixteen gained nothing more).
constexpr std::size_t OUTPUTS_AHEAD = 8;

struct Checked {
    std::size_t index = 0;
    OutputCheck check;
    double duration = 0.0;
    double finished_at = 0.0;
};

// Hands the workers' checks to the reporting thread, in the order they finish.
class CheckedQueue {
public:
    explicit CheckedQueue(std::size_t workers) : workers_left_(workers) {}

    // No wake-up here: the reporting thread collects every interval, which for small outputs
    // turns thousands of hand-overs a second into a few.
    void put(Checked checked) {
        std::lock_guard lock(mutex_);
        checks_.push_back(std::move(checked));
    }
    void worker_done() {
        {
            std::lock_guard lock(mutex_);
            --workers_left_;
        }
        ready_.notify_one();
    }
    // Waits up to one interval, or until every worker is done, and moves the checks made so
    // far to `out`; false once every worker is done and all is taken.
    bool take(std::vector<Checked>& out) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, COLLECT_INTERVAL, [&] { return workers_left_ == 0; });
        if (checks_.empty()) {
            out.clear();
            return workers_left_ > 0;
        }
        out.assign(std::make_move_iterator(checks_.begin()),
                   std::make_move_iterator(checks_.end()));
        checks_.clear();
        return true;
    }

private:
    Mutex mutex_;
    ConditionVariable ready_;
    std::deque<Checked> checks_;
    std::size_t workers_left_;
};

std::string local_time_text(double unix_seconds) {
    const auto time = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string summary_text(const VerifyReport& report, const std::vector<RecordedOutput>& outputs) {
    std::string text = "Verifica: controllati=" + std::to_string(report.checked) +
                       " ok=" + std::to_string(report.ok) +
                       " mancanti=" + std::to_string(report.missing) +
                       " modificati=" + std::to_string(report.changed) +
                       " illeggibili=" + std::to_string(report.unreadable) +
                       "; non verificati=" + std::to_string(report.left);
    if (report.left > 0) {
        // The outputs come oldest verification first: the first one left is the oldest.
        const RecordedOutput& oldest = outputs[static_cast<std::size_t>(report.checked)];
        text += oldest.verified_at ? " (il più vecchio: verificato il " +
                                         local_time_text(*oldest.verified_at) + ")"
                                   : std::string(" (il più vecchio: mai verificato)");
    }
    return text;
}

void count_check(VerifyReport& report, FileOutcome result) {
    ++report.checked;
    if (result == FileOutcome::Ok) ++report.ok;
    if (result == FileOutcome::Missing) ++report.missing;
    if (result == FileOutcome::Changed) ++report.changed;
    if (result == FileOutcome::Unreadable) ++report.unreadable;
}

// What one of two copies was found to be.
std::string copy_summary_text(const std::string& dest, const VerifyReport& report) {
    return "Verifica " + dest + ": controllati=" + std::to_string(report.checked) +
           " ok=" + std::to_string(report.ok) + " mancanti=" + std::to_string(report.missing) +
           " modificati=" + std::to_string(report.changed) +
           " illeggibili=" + std::to_string(report.unreadable);
}

JobEnd final_status(const VerifyReport& report) {
    if (report.bad() > 0) return JobEnd::ProblemsFound;
    if (report.interrupted) return JobEnd::Interrupted;
    if (report.limit_reached) return JobEnd::TimeLimitReached;
    return JobEnd::Completed;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A verification holds the state file as a backup does, so that neither finds the other's work
// half done. False, after a refusal on `events`, when another job holds it or the lock cannot be
// taken. A state file that is not there is left to the verification's own refusal.
bool lock_state_file(const Settings& settings, EventQueue& events, std::optional<StateLock>& lock) {
    FileStatus status;
    if (file_system().status(settings.db_path, status, true) != 0) return true;
    std::string why;
    JobEnd end = JobEnd::Failed;
    try {
        lock = StateLock::take(settings.db_path, LockedJob::Verification);
        return true;
    } catch (const StateInUseError& in_use) {
        why = in_use.what();
        end = JobEnd::StateInUse;
    } catch (const std::exception& failure) {
        why = "Impossibile bloccare il file di stato: " + failure_text(failure);
    }
    report_line(events, why);
    events.put(EngineEvent::status(end));
    return false;
}

}  // namespace

VerifyReport verify_outputs(const Settings& settings, const VerifyLimits& limits,
                            EventQueue& events, const std::atomic<bool>& stop, VerifyBytes& bytes) {
    const Clock::time_point started = Clock::now();
    VerifyReport report;
    std::optional<StateLock> state_lock;
    if (!lock_state_file(settings, events, state_lock)) {
        report.refused = true;
        return report;
    }
    DestinationRecords records =
        read_destination_records(settings, RecordOrder::OldestVerifiedFirst, true);
    if (records.refusal_log) {
        report_line(events, *records.refusal_log);
        events.put(EngineEvent::status(records.refusal_status));
        report.refused = true;
        return report;
    }
    // The second copy is checked in the same run; a second drive that is not there, or never got
    // a copy, leaves the first checked and the run not clean.
    const bool two_copies = !settings.second_dest.empty();
    std::optional<DestinationRecords> second;
    std::optional<DestinationRecords> second_refused;
    if (two_copies) {
        second = read_destination_records(second_copy_settings(settings),
                                          RecordOrder::OldestVerifiedFirst, true);
        if (second->refusal_log) second_refused = std::exchange(second, std::nullopt);
    }
    const std::vector<RecordedOutput> outputs =
        second ? merged_outputs(std::move(records.outputs), std::move(second->outputs),
                                RecordOrder::OldestVerifiedFirst)
               : std::move(records.outputs);
    const std::string* dest_of[2] = {&records.dest, second ? &second->dest : &records.dest};
    const std::string* key_of[2] = {&records.dest_key,
                                    second ? &second->dest_key : &records.dest_key};
    const auto total = static_cast<std::int64_t>(outputs.size());
    report_line(events, "Verifica avviata: " + records.dest);
    if (two_copies) report_line(events, "Seconda copia: " + settings.second_dest);
    if (second_refused) {
        report_line(events, "Seconda copia non verificata: " + *second_refused->refusal_log);
    }
    events.put(EngineEvent::progress(0, total));
    events.put(EngineEvent::log("Output registrati: " + std::to_string(total)));
    std::int64_t recorded_bytes = 0;
    for (const RecordedOutput& output : outputs)
        recorded_bytes += output.size;
    bytes.total.store(recorded_bytes);

    std::optional<Clock::time_point> deadline;
    if (limits.max_seconds) {
        deadline = started + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(*limits.max_seconds));
    }
    const std::size_t worker_total =
        std::min<std::size_t>(static_cast<std::size_t>(settings.workers), outputs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> limit_reached{false};
    CheckedQueue queue(worker_total);
    const bool from_drive = !limits.through_cache;
    auto work = [&] {
        // Outputs this worker has taken and opened ahead of their check. Taken outputs are all
        // checked, even after a stop or at the time limit, so that a slice stays a prefix of the
        // order.
        std::deque<std::pair<std::size_t, OpenedOutput>> ahead;
        for (;;) {
            while (ahead.size() < OUTPUTS_AHEAD) {
                if (stop.load()) break;
                // Every slice checks at least one output, so that slices move on however short.
                if (deadline && Clock::now() >= *deadline && next.load() > 0) {
                    limit_reached.store(true);
                    break;
                }
                const std::size_t index = next.fetch_add(1);
                if (index >= outputs.size()) break;
                const RecordedOutput& output = outputs[index];
                ahead.emplace_back(index,
                                   open_output(join_path(*key_of[output.destination], output.path),
                                               output.size, from_drive));
            }
            if (ahead.empty()) break;
            auto [index, opened] = std::move(ahead.front());
            ahead.pop_front();
            const RecordedOutput& output = outputs[index];
            const Clock::time_point begun = Clock::now();
            std::int64_t read = 0;
            Checked checked;
            checked.index = index;
            try {
                checked.check = check_opened_output(
                    opened, output.size, output.sha1, from_drive, [&](std::size_t size) {
                        read += static_cast<std::int64_t>(size);
                        bytes.done.fetch_add(static_cast<std::int64_t>(size));
                    });
            } catch (const std::exception& failure) {
                checked.check = {FileOutcome::Unreadable, failure_text(failure)};
            }
            // An output not read to its end still counts as done for the progress display.
            bytes.done.fetch_add(output.size - read);
            checked.duration = seconds_since(begun);
            checked.finished_at = unix_time_now();
            queue.put(std::move(checked));
        }
        queue.worker_done();
    };
    OutputRecordsDB database(records.db_path);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < worker_total; ++i)
        workers.emplace_back(work);

    std::vector<VerifyVerdict> unwritten;
    std::optional<std::string> write_failure;
    Clock::time_point last_write = Clock::now();
    auto write_verdicts = [&] {
        try {
            database.record_verdicts(unwritten);
            unwritten.clear();
            write_failure.reset();
        } catch (const StateDBError& failure) {
            // Kept for the next group: a backup may hold the state file for a while.
            write_failure = failure.what();
        }
        last_write = Clock::now();
    };
    std::vector<Checked> batch;
    VerifyReport per_copy[2];
    while (queue.take(batch)) {
        for (Checked& checked : batch) {
            const RecordedOutput& output = outputs[checked.index];
            const FileOutcome result = checked.check.result;
            count_check(report, result);
            count_check(per_copy[output.destination], result);
            unwritten.push_back(
                {output.id, output.sha1, std::string(outcome_word(result)), checked.finished_at});
            events.put(EngineEvent::progress(report.checked, total),
                       EngineEvent::file_result(
                           FileResult{join_path(*dest_of[output.destination], output.path),
                                      parent_folder(output.path), result,
                                      std::move(checked.check.note), checked.duration}));
        }
        if (unwritten.size() >= VERDICTS_PER_COMMIT ||
            (!unwritten.empty() && Clock::now() - last_write >= COMMIT_INTERVAL))
            write_verdicts();
    }
    for (std::thread& worker : workers)
        worker.join();
    write_verdicts();

    report.left = total - report.checked;
    report.interrupted = report.left > 0 && stop.load();
    report.limit_reached = report.left > 0 && !report.interrupted && limit_reached.load();
    report_line(events, summary_text(report, outputs));
    if (second) {
        report_line(events, copy_summary_text(records.dest, per_copy[0]));
        report_line(events, copy_summary_text(second->dest, per_copy[1]));
    }
    if (write_failure) {
        report.unsaved = true;
        const std::string text =
            "Errore job: verifica non registrata in " + records.db_path + ": " + *write_failure;
        log_failure(text, StateDBError(*write_failure));
        events.put(EngineEvent::log(text));
        events.put(EngineEvent::status(JobEnd::Failed));
    } else {
        JobEnd end = final_status(report);
        if (second_refused && end == JobEnd::Completed) end = second_refused->refusal_status;
        report.second_refused = second_refused.has_value();
        events.put(EngineEvent::status(end));
    }
    report_line(events, "Engine terminato.");
    return report;
}

}  // namespace tessivar
