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
#include "cli/stop_signals.h"
#include "engine/dng_engine.h"

namespace tessivar::cli {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 100ms;

// Prints the events of one job, batch by batch, and keeps count of how it went.
class EventPrinter {
public:
    explicit EventPrinter(bool json)
        : json_(json),
          out_(STDOUT_FILENO),
          progress_(STDERR_FILENO),
          stdout_shares_terminal_(::isatty(STDOUT_FILENO) == 1) {}

    void show(const std::vector<EngineEvent>& batch) {
        for (const EngineEvent& event : batch) {
            outcome_.note(event);
            if (event.kind == EventKind::Progress)
                progress_.update(event.processed, event.total);
            if (json_) {
                out_.add_line(json_line(event));
            } else if (auto line = text_line(event)) {
                out_.add_line(*line);
            }
        }
        if (!out_.empty() && stdout_shares_terminal_)
            progress_.clear();
        out_.flush();
        progress_.redraw_if_due();
    }

    void finish() { progress_.finish(); }
    JobOutcome& outcome() { return outcome_; }

private:
    bool json_;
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
        if (job_alive) {
            if (auto first = queue.get_for(kPollInterval))
                batch.push_back(std::move(*first));
        }
        queue.take_all(batch);
        printer.show(batch);

        if (!stop_sent && stop_signal_received() && engine.is_running()) {
            engine.stop();
            stop_sent = true;
            printer.outcome().note_interrupted();
        }
        if (!job_alive && queue.empty())
            return;
    }
}

}  // namespace

int run_backup(const CliOptions& options) {
    install_stop_signals();
    auto queue = std::make_shared<EventQueue>();
    std::unique_ptr<DngEngine> engine;
    EventPrinter printer(options.json);
    try {
        engine = std::make_unique<DngEngine>(options.config, queue);
        if (!engine->start(options.resume)) {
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
