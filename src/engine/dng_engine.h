#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/events/engine_event.h"
#include "engine/events/file_result.h"
#include "engine/settings/config.h"
#include "engine/state/state_lock.h"
#include "engine/util/sync.h"
#include "engine/verify/verify_outputs.h"

namespace tessivar {

struct JobChannel;
struct JobContext;
struct Settings;

// What one job takes in place of the configuration, never written back to its file: the runner's
// command line sets these.
struct JobOverrides {
    // Keys of the configuration, merged over the job's snapshot.
    ConfigRecord settings = ConfigRecord::object();
    // How long one conversion may run before it is ended; nothing keeps the default.
    std::optional<double> converter_timeout_seconds;
};

// Why the configuration file could not be used when the engine was made, and where what it held
// was kept; the engine then runs on its defaults.
struct ConfigProblem {
    std::string reason;
    // Empty when there was nothing to keep (a folder in the file's place) or keeping it failed.
    std::filesystem::path kept_as;
};

// The backup engine: holds the configuration and its file, runs one job at a time on a job
// thread and reports everything on `event_queue`. Every public operation is called from one
// (the interface's) thread.
class DngEngine {
public:
    explicit DngEngine(std::filesystem::path config_path = CONFIG_FILE,
                       std::shared_ptr<EventQueue> event_queue = nullptr);
    // Waits for a running job to end (the files in process are finished and recorded).
    ~DngEngine();

    DngEngine(const DngEngine&) = delete;
    DngEngine& operator=(const DngEngine&) = delete;

    const std::filesystem::path config_path;
    // The live configuration. Changed only by set_config, start(resume) and pause_persist,
    // on the calling thread, under the engine's lock.
    ConfigRecord config;
    const std::shared_ptr<EventQueue> event_queue;
    // Set by the constructor when the configuration file could not be used.
    std::optional<ConfigProblem> config_problem;

    // Merges `new_cfg` over `config` and rewrites the configuration file.
    // A failed write throws; the file then keeps its former content.
    void set_config(const ConfigRecord& new_cfg);
    // Starts a job thread; false (and a log line) while one is alive, and false (with a log line
    // and a status, and start_refusal() saying why) when another job, of this process or another,
    // holds the state file. The job holds the state file until it ends. `overrides` hold for this
    // job only.
    bool start(bool resume = false, JobOverrides overrides = {});
    // Why the last start was refused before it touched anything; empty when it was not.
    const std::string& start_refusal() const { return start_refusal_; }
    // Re-reads every output recorded for the destination and compares it with its recorded
    // SHA-1, as the runner's --verify does, on the job thread and refused like `start` while a
    // job thread is alive; the stop flag ends it. Defined in dng_engine_verify.cpp.
    bool start_verify(VerifyLimits limits, JobOverrides overrides = {});
    // Writes the recorded SHA-1 of every output of the destination to `manifest_path` as
    // sha1sum lines, as the runner's --manifest does, on the job thread like `start_verify`.
    bool start_manifest(std::string manifest_path, JobOverrides overrides = {});
    void pause_persist();
    void stop();
    bool is_running() const;
    // Blocks until no job thread is alive.
    void wait_until_idle();
    // The same, for at most `timeout`; true when no job thread is alive.
    bool wait_until_idle_for(std::chrono::milliseconds timeout);
    bool stop_requested() const { return stop_event_.load(); }

    // Posts a "log" event and writes the same text to the logger.
    void _log(const std::string& text);
    // The body of the job thread.
    void _run();
    // The per-file procedure, with the job's shared state database access. `dry_run` simulates
    // the file's work even when the settings do not.
    FileResult _process_single(const std::string& src, const std::string& source_root,
                               const std::string& dest_root, const std::string& adobe_exe,
                               const Settings& settings, bool dry_run, JobContext& job);
    // The same procedure on a connection of its own to `db_path`, committed before returning.
    FileResult _process_single(const std::string& src, const std::string& source_root,
                               const std::string& dest_root, const std::string& adobe_exe,
                               const Settings& settings, bool dry_run, const std::string& db_path);

private:
    // What the job reports on and listens to.
    JobChannel channel();
    void _load_config();
    void _write_config();
    // Writes `record` as the configuration file, first keeping an unusable file aside if that
    // has not been done yet; throws rather than replace a file that could not be kept.
    void write_config_record(const ConfigRecord& record);
    void set_aside_unusable_config(ConfigReading reading);
    void keep_unusable_config();
    void report_config_problem();
    // The lock of the state file the job will use, or nothing after a refusal.
    std::optional<StateLock> take_state_lock(const JobOverrides& overrides);
    void refuse_start(const std::string& why, JobEnd end);
    // True, with a log line, while a job thread is alive: one job at a time.
    bool refuse_while_running();
    // Runs `body` on a new job thread with `overrides`, the stop flag cleared, holding
    // `state_lock` until the job ends.
    bool launch_job(JobOverrides overrides, std::function<void()> body,
                    std::optional<StateLock> state_lock = std::nullopt);
    void run_job_thread(const std::function<void()>& body);
    void mark_job_ended();
    // On the job thread: the configuration's snapshot with the job's overrides over it.
    Settings job_settings();

    JobOverrides overrides_;  // of the job started last; read by its thread
    std::string start_refusal_;
    std::atomic<bool> stop_event_{false};
    Mutex lock_;  // guards `config` and the configuration file
    // An unusable configuration file that still has to be kept before a write, and its bytes
    // when they could be read.
    bool unusable_config_unkept_ = false;
    std::optional<std::string> unusable_config_content_;
    std::string keep_failure_;

    mutable Mutex thread_mutex_;
    ConditionVariable thread_ended_;
    std::thread thread_;
    bool thread_alive_ = false;
};

}  // namespace tessivar
