#include "cli/runner.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include "cli/console.h"
#include "cli/event_printer.h"
#include "cli/job_outcome.h"
#include "cli/stop_signals.h"
#include "engine/dng_engine.h"
#include "engine/util/engine_logger.h"

namespace tessivar::cli {

namespace {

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
        if (job_alive) engine.wait_until_idle_for(EVENT_BATCH_INTERVAL);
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
    if (options.quiet || is_terminal(STDERR_FD)) set_engine_stderr_errors_only(true);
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
