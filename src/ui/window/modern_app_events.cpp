#include <algorithm>
#include <cmath>
#include <optional>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTreeView>

#include "ui/panel/entry_numbers.h"
#include "ui/results/event_lines.h"
#include "ui/results/job_end_texts.h"
#include "ui/results/results_model.h"
#include "ui/results/results_view.h"
#include "ui/window/modern_app.h"
#include "ui/window/paths.h"

namespace tessivar::ui {

namespace {

constexpr int POLL_INTERVAL_MS = 200;
constexpr int PROGRESS_STEPS = 1000;

struct Progress {
    std::int64_t processed;
    std::int64_t total;
};

}  // namespace

// Drains the channel until it is empty. A fast job leaves thousands of events per poll: their
// lines go into the log pane as one insertion, their results into the buffer under one lock, and
// only the last progress event is drawn (the earlier ones would be painted over unseen). The
// scratch vectors keep their room from poll to poll: fresh memory for every batch costs more than
// the work itself.
void ModernApp::_poll_event_queue() {
    const QString stamp = log_time_stamp() + ' ';
    QStringList lines;
    std::optional<Progress> last_progress;
    std::vector<EngineEvent>& events = poll_events_;
    std::vector<FileResult>& taken = poll_results_;
    while (event_queue->take_all(events) > 0) {
        for (EngineEvent& event : events) {
            switch (event.kind) {
                case EventKind::Log:
                    lines << stamp + from_engine_text(event.text);
                    break;
                case EventKind::Status: {
                    lines << stamp + status_line(event.end);
                    JobSummary summary = job_tally_.finish(event.end);
                    for (const QString& closing : closing_lines(summary, lang))
                        lines << stamp + closing;
                    job_ends_.push_back(std::move(summary));
                    break;
                }
                case EventKind::Progress:
                    last_progress = Progress{event.processed, event.total};
                    job_tally_.progress(event.processed, event.total);
                    break;
                case EventKind::Result:
                    lines << stamp + result_line(event.result);
                    job_tally_.count(event.result);
                    taken.push_back(std::move(event.result));
                    break;
            }
        }
        events.clear();
        if (!taken.empty()) {
            std::lock_guard lock(buffer_lock);
            std::move(taken.begin(), taken.end(), std::back_inserter(result_buffer));
        }
        taken.clear();
    }
    append_log_lines(lines);
    if (last_progress) {
        set_progress(last_progress->processed, last_progress->total);
        show_counter(last_progress->processed, last_progress->total);
    }
    notify_job_ends();
    if (!destroyed_) poll_timer_.start(POLL_INTERVAL_MS);
}

void ModernApp::set_progress(std::int64_t processed, std::int64_t total) {
    const double fraction =
        total != 0 ? static_cast<double>(processed) / static_cast<double>(total) : 0.0;
    progress->setValue(
        static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * PROGRESS_STEPS)));
}

double ModernApp::progress_fraction() const {
    return static_cast<double>(progress->value()) / PROGRESS_STEPS;
}

// The lock covers only the take; the rows go into the table after it is released.
void ModernApp::_flush_tree_buffer() {
    std::vector<FileResult>& batch = flush_batch_;
    {
        std::lock_guard lock(buffer_lock);
        batch.swap(result_buffer);
    }
    if (batch.empty()) return;
    results->append_results(batch);
    batch.clear();
}

void ModernApp::_schedule_tree_flush() {
    if (destroyed_) return;
    flush_timer_.start(refresh_period_ms(entry_ui_rate->text()));
}

void ModernApp::_periodic_flush() {
    _flush_tree_buffer();
    _schedule_tree_flush();
}

void ModernApp::_on_tree_double_click() {
    const QModelIndex focus = tree->currentIndex();
    if (!focus.isValid() || focus.row() >= results->rowCount()) return;
    const std::filesystem::path src = path_from_utf8(results->row(focus.row()).src);
    std::filesystem::path folder =
        something_exists(src) ? src.parent_path() : path_from_text(entry_src->text());
    if (folder.empty()) folder = ".";
    open_location(text_of_path(folder));
}

}  // namespace tessivar::ui
