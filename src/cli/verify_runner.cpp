#include "cli/verify_runner.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "cli/event_printer.h"
#include "cli/job_outcome.h"
#include "cli/stop_signals.h"
#include "engine/settings/job_settings.h"
#include "engine/util/engine_logger.h"
#include "engine/util/paths.h"
#include "engine/util/system_error_text.h"
#include "engine/verify/manifest_file.h"
#include "engine/verify/verify_outputs.h"

namespace tessivar::cli {

namespace {

// The settings as the file holds them over the defaults. Unlike a backup, a check writes no
// configuration file of its own: a missing one leaves no destination to check.
ConfigRecord settings_of(const std::filesystem::path& config_path) {
    ConfigRecord cfg = DEFAULT_CONFIG;
    if (auto loaded = read_config_file(config_path)) merge_config(cfg, *loaded);
    return cfg;
}

// Sends the engine's log records to the configured log file, as a backup does.
void open_engine_log(const std::string& log_path) {
    std::error_code ignored;
    std::filesystem::create_directories(fs_path(parent_folder(log_path)), ignored);
    set_engine_log_file(fs_path(log_path));
}

void prepare_output() {
    install_stop_signals();
    if (is_terminal(STDERR_FD)) set_engine_stderr_errors_only(true);
}

void report_failure(EventQueue& events, const std::exception& failure) {
    const std::string text = "Errore job: " + failure_text(failure);
    log_failure(text, failure);
    events.put(EngineEvent::log(text));
    events.put(EngineEvent::status(JobEnd::Failed));
}

// The settings of this run (the file's, with the command line's over them), read once, with the
// output and the engine's log made ready.
Settings prepare_run(const CliOptions& options) {
    prepare_output();
    ConfigRecord cfg = settings_of(options.config);
    merge_config(cfg, options.overrides.settings);
    Settings settings = read_settings(cfg);
    open_engine_log(settings.log_path);
    return settings;
}

}  // namespace

int run_verify(const CliOptions& options) {
    const Settings settings = prepare_run(options);
    EventQueue events;
    EventPrinter printer(options.json, options.quiet);
    if (options.max_duration_seconds) printer.set_time_limit(*options.max_duration_seconds);
    std::atomic<bool> stop{false};
    VerifyBytes bytes;
    VerifyReport report;
    report.refused = true;  // until the verification says otherwise
    std::promise<void> done;
    const std::future<void> finished = done.get_future();
    std::thread verification([&] {
        try {
            report =
                verify_outputs(settings, VerifyLimits{options.max_duration_seconds, options.cached},
                               events, stop, bytes);
        } catch (const std::exception& failure) {
            report_failure(events, failure);
        }
        done.set_value();
    });

    std::vector<EngineEvent> batch;
    for (;;) {
        // Waking once per interval instead of once per event lets the lines of many small outputs
        // go out in one write; the end of the verification cuts the wait short.
        const bool running = finished.wait_for(EVENT_BATCH_INTERVAL) == std::future_status::timeout;
        batch.clear();
        events.take_all(batch);
        printer.show_bytes(bytes.done.load(), bytes.total.load());
        printer.show(batch);
        if (!stop.load() && stop_signal_received()) {
            printer.before_engine_writes();
            stop.store(true);
        }
        if (!running && events.empty()) break;
    }
    verification.join();
    printer.finish();

    if (report.refused || report.unsaved) return kExitFailed;
    if (report.bad() > 0) return kExitFileErrors;
    return report.interrupted ? kExitInterrupted : kExitClean;
}

int run_manifest(const CliOptions& options) {
    const Settings settings = prepare_run(options);
    EventQueue events;
    EventPrinter printer(options.json, options.quiet);
    bool written = false;
    try {
        written = write_manifest(settings, options.manifest->string(), events);
    } catch (const std::exception& failure) {
        report_failure(events, failure);
    }
    std::vector<EngineEvent> all;
    events.take_all(all);
    printer.show(all);
    return written ? kExitClean : kExitFailed;
}

}  // namespace tessivar::cli
