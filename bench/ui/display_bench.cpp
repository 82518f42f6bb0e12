// Feeds "already processed" result events through the window's event poll and table flush on the
// offscreen platform, as a fast job would, and prints the time per 10,000 events. Then grows the
// table and the log to 1,000,000 results and reports what they take in memory, over the window at
// start (the target: at most +250 MiB) and each on its own.
//
//   bench_ui_display [total-results-for-the-memory-run]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <malloc.h>
#include <time.h>

#include <QApplication>
#include <QTemporaryDir>

#include "ui/results/log_pane.h"
#include "ui/results/results_model.h"
#include "ui/text/theme.h"
#include "ui/window/modern_app.h"

using Clock = std::chrono::steady_clock;
using tessivar::EngineEvent;
using tessivar::FileResult;
using tessivar::ui::ModernApp;

namespace {

constexpr int BATCH = 10'000;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this thread: the machine may be shared, and waiting for a core is not the window's
// own cost.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

void put_results(ModernApp& app, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        const std::string folder = "2024/shoot_" + std::to_string(i / 500);
        app.event_queue->put(EngineEvent::progress(i + 1, 1'000'000));
        app.event_queue->put(EngineEvent::file_result(
            FileResult{"/photos/" + folder + "/IMG_" + std::to_string(100000 + i) + ".CR2", folder,
                       tessivar::FileOutcome::Skipped, "already processed", 0.0}));
    }
}

struct BatchTimes {
    double poll_ms = 0;
    double flush_ms = 0;
    double paint_ms = 0;
    double cpu_ms = 0;  // poll and flush
};

// One poll and one flush over a batch that is already waiting, then the repaint they cause.
BatchTimes run_batch(ModernApp& app) {
    BatchTimes times;
    const double cpu_start = thread_cpu_ms();
    auto start = Clock::now();
    app._poll_event_queue();
    times.poll_ms = ms_since(start);
    start = Clock::now();
    app._flush_tree_buffer();
    times.flush_ms = ms_since(start);
    times.cpu_ms = thread_cpu_ms() - cpu_start;
    start = Clock::now();
    QCoreApplication::processEvents();
    times.paint_ms = ms_since(start);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int memory_total = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    QApplication qt(argc, argv);
    tessivar::ui::set_appearance_mode(tessivar::ui::AppearanceMode::Light);
    QTemporaryDir dir;
    std::filesystem::current_path(dir.path().toStdString());

    ModernApp app;
    app._apply_language();
    app.show();
    QCoreApplication::processEvents();
    malloc_trim(0);
    const long start_kib = resident_kib();

    std::printf("100,000 results in batches of %d (times per batch, ms)\n", BATCH);
    std::printf("%8s %8s %8s %8s %8s %8s\n", "batch", "poll", "flush", "cpu", "paint", "total");
    BatchTimes sum;
    for (int batch = 0; batch < 10; ++batch) {
        put_results(app, batch * BATCH, BATCH);
        const BatchTimes t = run_batch(app);
        std::printf("%8d %8.1f %8.1f %8.1f %8.1f %8.1f\n", batch + 1, t.poll_ms, t.flush_ms,
                    t.cpu_ms, t.paint_ms, t.poll_ms + t.flush_ms + t.paint_ms);
        sum.cpu_ms += t.cpu_ms;
        sum.poll_ms += t.poll_ms;
        sum.flush_ms += t.flush_ms;
        sum.paint_ms += t.paint_ms;
    }
    std::printf(
        "per 10,000 events: poll+flush %.1f ms wall (poll %.1f, flush %.1f), %.1f ms CPU;"
        " repaint %.1f ms\n",
        (sum.poll_ms + sum.flush_ms) / 10, sum.poll_ms / 10, sum.flush_ms / 10, sum.cpu_ms / 10,
        sum.paint_ms / 10);

    const long before_kib = resident_kib();
    const int have = app.results->rowCount();
    const auto start = Clock::now();
    BatchTimes last;
    for (int first = have; first < memory_total; first += BATCH) {
        put_results(app, first, std::min(BATCH, memory_total - first));
        last = run_batch(app);
    }
    std::printf(
        "grew to %d rows in %.1f s; last batch poll+flush %.1f ms wall, %.1f ms CPU;"
        " repaint %.1f ms\n",
        app.results->rowCount(), ms_since(start) / 1000, last.poll_ms + last.flush_ms, last.cpu_ms,
        last.paint_ms);
    std::printf(
        "resident memory: %.1f MiB before, %.1f MiB after (%.0f bytes per result for the"
        " table row and the log line)\n",
        before_kib / 1024.0, resident_kib() / 1024.0,
        (resident_kib() - before_kib) * 1024.0 / std::max(1, memory_total - have));
    std::printf("over the window at start (%.1f MiB): +%.1f MiB; the log pane holds %d lines\n",
                start_kib / 1024.0, (resident_kib() - start_kib) / 1024.0,
                app.log_text->line_count());

    // Emptying the log pane and handing freed memory back shows what the table holds alone.
    const long both_kib = resident_kib();
    app.log_text->clear();
    QCoreApplication::processEvents();
    malloc_trim(0);
    const long table_kib = resident_kib();
    std::printf("of which the log pane %.1f MiB, the table (model and view) about %.1f MiB\n",
                (both_kib - table_kib) / 1024.0, (table_kib - before_kib) / 1024.0);
    return 0;
}
