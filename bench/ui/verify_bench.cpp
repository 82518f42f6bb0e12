// Presses the window's Verify over the backup that FOLDER/config.json describes, as a person
// would, and prints the seconds from the press to the moment the window has shown the
// verification's last line and every row; then the longest gap between two beats of a 200 ms
// timer meanwhile (the event poll keeps its beat only if nothing holds the interface thread
// longer), the longest single event the interface thread handled, with the processor time it
// took (on a shared machine the rest is waiting for a core), and the interface thread's processor
// time in all.
//
//   bench_ui_verify FOLDER [--dark] [--en] [--size WxH] [--grab FILE]
//
// --grab saves a picture of the window at the end (under Xvfb, QT_QPA_PLATFORM=xcb).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "ui/panel/verify_controls.h"
#include "ui/results/results_model.h"
#include "ui/results/results_view.h"
#include "ui/text/theme.h"
#include "ui/window/modern_app.h"

using Clock = std::chrono::steady_clock;
using tessivar::ui::ModernApp;

namespace {

constexpr int BEAT_MS = 200;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Processor time of this thread, in ms: the interface thread's own share of a busy stretch, which
// on a shared machine also holds the time it waited for a core.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times every event the interface thread handles: the longest one held the thread that long.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!measuring) return QApplication::notify(receiver, event);
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const Clock::time_point start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        const bool handled = QApplication::notify(receiver, event);
        const double wall = 1000.0 * seconds_between(start, Clock::now());
        const double cpu = thread_cpu_ms() - cpu_start;
        --depth_;
        cpu_total_ms += cpu;
        if (wall > longest_ms) {
            longest_ms = wall;
            longest_cpu_ms = cpu;
        }
        return handled;
    }

    bool measuring = false;
    double longest_ms = 0.0;
    double longest_cpu_ms = 0.0;
    double cpu_total_ms = 0.0;

private:
    int depth_ = 0;
};

struct Options {
    std::string folder;
    bool dark = false;
    bool english = false;
    int width = 1300;
    int height = 820;
    std::string grab;
};

bool read_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dark") {
            options.dark = true;
        } else if (arg == "--en") {
            options.english = true;
        } else if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2) return false;
        } else if (arg == "--grab" && i + 1 < argc) {
            options.grab = argv[++i];
        } else if (options.folder.empty() && arg.rfind("--", 0) != 0) {
            options.folder = arg;
        } else {
            return false;
        }
    }
    return !options.folder.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!read_options(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: bench_ui_verify FOLDER [--dark] [--en] [--size WxH] [--grab FILE]\n");
        return 64;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::filesystem::current_path(options.folder);
    TimedApplication qt(argc, argv);
    tessivar::ui::set_appearance_mode(options.dark ? tessivar::ui::AppearanceMode::Dark
                                                   : tessivar::ui::AppearanceMode::Light);

    ModernApp app;
    app.notifier = nullptr;
    app._apply_language();
    if (options.english) {
        app.lang_menu->setCurrentText(QStringLiteral("EN"));
        app._on_lang_change(QStringLiteral("EN"));
    }
    app.resize(options.width, options.height);
    app.show();
    QCoreApplication::processEvents();

    Clock::time_point pressed;
    Clock::time_point last_beat;
    double longest_gap_ms = 0.0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest_gap_ms = std::max(longest_gap_ms, 1000.0 * seconds_between(last_beat, now));
        last_beat = now;
    });

    double seconds = 0.0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (app.engine->is_running() || !app.event_queue->empty()) return;
        // The poll has shown every event; the rows still waiting for their flush go in now.
        app._flush_tree_buffer();
        seconds = seconds_between(pressed, Clock::now());
        qt.measuring = false;
        watch.stop();
        beat.stop();
        QCoreApplication::quit();
    });

    QTimer::singleShot(0, [&] {
        pressed = Clock::now();
        last_beat = pressed;
        qt.measuring = true;
        beat.start(BEAT_MS);
        app.verify_controls->btn_verify->click();
        watch.start(10);
    });
    QApplication::exec();

    if (!options.grab.empty()) {
        app.tree->scrollToBottom();
        QCoreApplication::processEvents();
        if (!app.grab().save(QString::fromStdString(options.grab))) {
            std::fprintf(stderr, "cannot save %s\n", options.grab.c_str());
            return 1;
        }
    }
    std::printf("seconds %.3f\n", seconds);
    std::printf("longest_beat_ms %.0f\n", longest_gap_ms);
    std::printf("longest_event_ms %.0f (of it %.0f ms processor time)\n", qt.longest_ms,
                qt.longest_cpu_ms);
    std::printf("interface_cpu_ms %.0f\n", qt.cpu_total_ms);
    std::printf("rows %d\n", app.results->rowCount());
    return 0;
}
