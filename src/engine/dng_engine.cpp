/*
 * Runs one job at a time on a background thread and keeps the configuration in step with its file.
 * A start passes through refuse_while_running and take_state_lock before launch_job creates the
 * thread, whose body reads its settings through job_settings and reports on the event queue. Two
 * mutexes split the shared state: lock_ covers the configuration, thread_mutex_ the thread and its
 * alive flag. Stopping is cooperative, through an atomic flag that launch_job clears for each new
 * job.
 */
#include "engine/dng_engine.h"

#include <filesystem>
#include <utility>

#include "engine/job/job_channel.h"
#include "engine/job/job_context.h"
#include "engine/job/process_single.h"
#include "engine/job/run_job.h"
#include "engine/settings/job_settings.h"
#include "engine/state/state_lock.h"
#include "engine/util/engine_logger.h"
#include "engine/util/paths.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

std::shared_ptr<EventQueue> channel_or_new(std::shared_ptr<EventQueue> given) {
    return given ? std::move(given) : std::make_shared<EventQueue>();
}

}  // namespace

DngEngine::DngEngine(std::filesystem::path path, std::shared_ptr<EventQueue> queue)
    : config_path(std::move(path)),
      config(DEFAULT_CONFIG),
      event_queue(channel_or_new(std::move(queue))) {
    engine_logger();  // the logger exists before the first engine does anything
    // The order matters: the log path comes from the loaded configuration, and
    // report_config_problem runs last so that its lines reach the log file opened just before it.
    _load_config();

    const std::string log_path = read_settings(config).log_path;
    const std::string log_folder = parent_folder(log_path);
    std::error_code error;
    // The error_code overload keeps a failure from throwing, so an engine without a usable log
    // folder is still constructed.
    std::filesystem::create_directories(fs_path(log_folder), error);
    if (error) {
        log_failure("Impossibile creare la cartella del log: " + log_folder,
                    std::system_error(error));
    }
    set_engine_log_file(fs_path(log_path));
    report_config_problem();
}

DngEngine::~DngEngine() {
    wait_until_idle();
    // The alive flag drops shortly before the thread function returns, so the thread may still
    // need joining; destroying a joinable std::thread would terminate the program.
    if (thread_.joinable()) thread_.join();
}

void DngEngine::set_config(const ConfigRecord& new_cfg) {
    std::lock_guard lock(lock_);
    // The merge happens on a copy that replaces the live configuration only after the write. If
    // the write throws, memory keeps its former values too.
    ConfigRecord merged = config;
    merge_config(merged, new_cfg);
    write_config_record(merged);
    config = std::move(merged);
}

bool DngEngine::start(bool resume, JobOverrides overrides) {
    if (refuse_while_running()) return false;
    start_refusal_.clear();
    std::optional<StateLock> state_lock = take_state_lock(overrides);
    // An empty lock alone does not mean refusal: take_state_lock also returns nothing for
    // unreadable settings, and then the job starts and reports them itself. Only the refusal text
    // tells the two apart. This check precedes the resume write, so a refused start leaves
    // "paused_job" as it was.
    if (!start_refusal_.empty()) return false;
    // A resumed start records that no job is paused any more.
    if (resume) {
        std::lock_guard lock(lock_);
        ConfigRecord updated = config;
        updated["paused_job"] = false;
        write_config_record(updated);
        config = std::move(updated);
    }
    return launch_job(
        std::move(overrides), [this] { _run(); }, std::move(state_lock));
}

bool DngEngine::refuse_while_running() {
    std::lock_guard threads(thread_mutex_);
    if (!thread_alive_) return false;
    _log("Engine già in esecuzione");
    return true;
}

bool DngEngine::launch_job(JobOverrides overrides, std::function<void()> body,
                           std::optional<StateLock> state_lock) {
    // Callers check refuse_while_running first, so this cannot erase a stop request meant for a
    // job still running. A stop made before the start does not carry over.
    stop_event_.store(false);

    std::lock_guard threads(thread_mutex_);
    // Joining with the mutex held cannot deadlock, because the old thread takes it for the last
    // time in mark_job_ended, which has already cleared the flag. Once joined, nothing else reads
    // overrides_, so it can be replaced without a lock.
    if (thread_.joinable()) thread_.join();  // the previous job has ended already
    overrides_ = std::move(overrides);
    thread_alive_ = true;
    thread_ = std::thread([this, body = std::move(body), held = std::move(state_lock)]() mutable {
        run_job_thread(body);
        // Let go before the job counts as ended: a start that waited for the end finds the
        // state file free.
        held.reset();
        mark_job_ended();
    });
    return true;
}

std::optional<StateLock> DngEngine::take_state_lock(const JobOverrides& overrides) {
    std::string db_path;
    try {
        ConfigRecord cfg;
        {
            std::lock_guard lock(lock_);
            cfg = config;
        }
        // The overrides are merged just as job_settings does it, so that the file locked here is
        // the one the job will use.
        merge_config(cfg, overrides.settings);
        db_path = read_settings(cfg).db_path;
    } catch (const std::exception&) {
        return std::nullopt;  // settings the job itself will refuse, with its own words
    }
    try {
        return StateLock::take(db_path, LockedJob::Backup);
    } catch (const StateInUseError& in_use) {
        refuse_start(in_use.what(), JobEnd::StateInUse);
    } catch (const std::exception& failure) {
        refuse_start("Impossibile bloccare il file di stato: " + failure_text(failure),
                     JobEnd::Failed);
    }
    return std::nullopt;
}

void DngEngine::refuse_start(const std::string& why, JobEnd end) {
    start_refusal_ = why;
    channel().refuse(why, end);
}

// An exception leaving a thread function terminates the program, so a failing job is turned into a
// report here. Control then returns to the thread, which frees the state lock and marks the job
// ended.
void DngEngine::run_job_thread(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& failure) {
        channel().report_failure(failure);
    }
}

void DngEngine::mark_job_ended() {
    std::lock_guard threads(thread_mutex_);
    thread_alive_ = false;
    thread_ended_.notify_all();
}

JobChannel DngEngine::channel() {
    return JobChannel{*event_queue, stop_event_};
}

// Works on a copy taken under the lock, so a later set_config does not change the settings of a
// job that has already read them.
Settings DngEngine::job_settings() {
    ConfigRecord cfg;
    {
        std::lock_guard lock(lock_);
        cfg = config;
    }
    merge_config(cfg, overrides_.settings);
    return read_settings(cfg);
}

void DngEngine::_run() {
    // Every setting is read before any test.
    const Settings settings = job_settings();
    run_backup_job(settings,
                   overrides_.converter_timeout_seconds.value_or(DEFAULT_CONVERTER_TIMEOUT_SECONDS),
                   channel());
}

FileResult DngEngine::_process_single(const std::string& src, const std::string& source_root,
                                      const std::string& dest_root, const std::string& adobe_exe,
                                      const Settings& settings, bool dry_run, JobContext& job) {
    return process_single(src, source_root, dest_root, adobe_exe, settings, dry_run, job,
                          channel());
}

FileResult DngEngine::_process_single(const std::string& src, const std::string& source_root,
                                      const std::string& dest_root, const std::string& adobe_exe,
                                      const Settings& settings, bool dry_run,
                                      const std::string& db_path) {
    JobContext job(db_path, dest_root, settings.copies);
    return _process_single(src, source_root, dest_root, adobe_exe, settings, dry_run, job);
}

// The pause is written to the file before the stop flag is raised. If the write throws, the job
// keeps running and the configuration stays unchanged.
void DngEngine::pause_persist() {
    {
        std::lock_guard lock(lock_);
        ConfigRecord updated = config;
        updated["paused_job"] = true;
        write_config_record(updated);
        config = std::move(updated);
    }
    _log("Pausa persistente richiesta");
    stop_event_.store(true);
}

// Only raises the flag and returns at once; wait_until_idle is the call that waits for the job to
// end.
void DngEngine::stop() {
    _log("Stop richiesto");
    stop_event_.store(true);
}

bool DngEngine::is_running() const {
    std::lock_guard threads(thread_mutex_);
    return thread_alive_;
}

void DngEngine::wait_until_idle() {
    std::unique_lock threads(thread_mutex_);
    // The predicate lets the call return immediately when no job is alive and ignores spurious
    // wake-ups.
    thread_ended_.wait(threads, [this] { return !thread_alive_; });
}

// False means the time ran out with the job still alive; a timeout of zero simply tests the
// current state.
bool DngEngine::wait_until_idle_for(std::chrono::milliseconds timeout) {
    std::unique_lock threads(thread_mutex_);
    return thread_ended_.wait_for(threads, timeout, [this] { return !thread_alive_; });
}

void DngEngine::_log(const std::string& text) {
    channel().log(text);
}

}  // namespace tessivar
