#include "cli/runner.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include <unistd.h>

#include "cli/event_format.h"
#include "cli/job_outcome.h"
#include "cli/output_sink.h"
#include "cli/progress_bar.h"
#include "cli/quiet_filter.h"
#include "cli/stop_signals.h"
#include "engine/dng_engine.h"
#include "engine/engine_logger.h"

namespace tessivar::cli {

namespace {

using namespace std::chrono_literals;

constexpr auto kBatchInterval = 25ms;

// Prints the events of one job, batch by batch, and keeps count of how it went.
class EventPrinter {
public:
    EventPrinter(bool json, bool quiet)
        : json_(json),
          quiet_(quiet),
          out_(STDOUT_FILENO),
          progress_(STDERR_FILENO),
          stdout_shares_terminal_(::isatty(STDOUT_FILENO) == 1) {}

    void show(const std::vector<EngineEvent>& batch) {
        for (const EngineEvent& event : batch) {
            outcome_.note(event);
            if (quiet_) {
                if (!shown_when_quiet(event)) continue;
            } else if (event.kind == EventKind::Progress) {
                progress_.update(event.processed, event.total);
            }
            if (json_) {
                out_.add_line(json_line(event));
            } else if (auto line = text_line(event)) {
                out_.add_line(*line);
            }
        }
        if (!out_.empty() && stdout_shares_terminal_) progress_.clear();
        out_.flush();
        progress_.redraw_if_due();
    }

    // The engine also writes its own lines on standard error, such as the one for a stop.
    void before_engine_writes() { progress_.clear(); }
    void finish() { progress_.finish(); }
    JobOutcome& outcome() { return outcome_; }

private:
    bool json_;
    bool quiet_;
    OutputSink out_;
    TerminalProgress progress_;
    bool stdout_shares_terminal_;
    JobOutcome outcome_;
};

// Takes every event off the channel until the job thread has ended and the channel is empty,
// turning a stop signal into one engine stop on the way.
void follow_job(DngEngine& engine, EventPrinter& printer) {
    EventQueue& queue = *engine.event_queue;
    std::vector<EngineEvent> batch;
    bool stop_sent = false;
    for (;;) {
        // Read before draining: once the thread is seen ended, one more drain gets its last events.
        const bool job_alive = engine.is_running();
        batch.clear();
        // Waiting a moment instead of waking for every event lets a busy job's events pile up
        // into batches: one wake-up and one write for many lines. The end of the job cuts the
        // wait short, so a short job is not kept waiting for the last batch.
        if (job_alive) engine.wait_until_idle_for(kBatchInterval);
        queue.take_all(batch);
        printer.show(batch);

        if (!stop_sent && stop_signal_received() && engine.is_running()) {
            printer.before_engine_writes();
            engine.stop();
            stop_sent = true;
            printer.outcome().note_interrupted();
        }
        if (!job_alive && queue.empty()) return;
    }
}

}  // namespace

int run_backup(const CliOptions& options) {
    install_stop_signals();
    // On a terminal the progress bar lives on standard error: the engine's own copies of the
    // lines printed here would only break it up, so it keeps to its errors there. Quiet, those
    // copies would say all that the quiet output leaves out.
    if (options.quiet || ::isatty(STDERR_FILENO) == 1) set_engine_stderr_errors_only(true);
    auto queue = std::make_shared<EventQueue>();
    std::unique_ptr<DngEngine> engine;
    EventPrinter printer(options.json, options.quiet);
    try {
        engine = std::make_unique<DngEngine>(options.config, queue);
        if (!engine->start(options.resume, options.overrides)) {
            std::vector<EngineEvent> refusal;
            queue->take_all(refusal);
            printer.show(refusal);
            return kExitFailed;
        }
    } catch (const std::exception& failure) {
        std::cerr << "tessivar-cli: " << failure.what() << std::endl;
        return kExitFailed;
    }

    follow_job(*engine, printer);
    engine->wait_until_idle();
    std::vector<EngineEvent> rest;
    queue->take_all(rest);
    printer.show(rest);
    printer.finish();
    return printer.outcome().exit_status();
}

}  // namespace tessivar::cli
