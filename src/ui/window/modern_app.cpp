#include "ui/window/modern_app.h"

#include <thread>

#include <QCloseEvent>
#include <QHeaderView>
#include <QMouseEvent>

#include "engine/settings/config.h"
#include "ui/platform/open_file_location.h"
#include "ui/results/results_view.h"
#include "ui/text/app_constants.h"
#include "ui/text/lang.h"
#include "ui/window/config_problem_box.h"

namespace tessivar::ui {

namespace {

constexpr int POLL_INTERVAL_MS = 200;

}  // namespace

std::string read_interface_language(const std::filesystem::path& config_path) {
    const std::string italian(setting::LANG.text_default);
    const auto record = read_config_file(config_path);
    if (!record) return italian;
    const auto found = record->find(std::string(setting::LANG.name));
    return found != record->end() && *found == "en" ? "en" : italian;
}

ModernApp::ModernApp()
    : open_location(open_file_location),
      block_interface([](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }) {
    setWindowTitle(QString::fromUtf8(APP_TITLE));
    resize(1300, 820);
    setMinimumSize(1100, 700);

    event_queue = std::make_shared<EventQueue>();
    engine = std::make_unique<DngEngine>(CONFIG_FILE, event_queue);
    lang = read_interface_language(CONFIG_FILE);

    _build_ui();

    poll_timer_.setSingleShot(true);
    connect(&poll_timer_, &QTimer::timeout, this, &ModernApp::_poll_event_queue);
    poll_timer_.start(POLL_INTERVAL_MS);
    flush_timer_.setSingleShot(true);
    connect(&flush_timer_, &QTimer::timeout, this, &ModernApp::_periodic_flush);
    _schedule_tree_flush();
    // Once the event loop runs, so that the box stands over the shown window.
    QTimer::singleShot(0, this,
                       [this] { show_config_problem(*message_boxes, this, lang, *engine); });
}

ModernApp::~ModernApp() {
    poll_timer_.stop();
    flush_timer_.stop();
    // The engine's destructor waits for the files already in process; the window is gone by then.
    engine.reset();
}

QString ModernApp::text(const char* key) const {
    return lang_text(lang, key);
}

// The title bar's close button asks first; the question must not run inside the close event,
// where a nested close() would be refused.
void ModernApp::closeEvent(QCloseEvent* event) {
    if (destroyed_) {
        event->accept();
        return;
    }
    event->ignore();
    QMetaObject::invokeMethod(this, &ModernApp::on_closing, Qt::QueuedConnection);
}

void ModernApp::destroy_window() {
    if (destroyed_) return;
    destroyed_ = true;
    poll_timer_.stop();
    flush_timer_.stop();
    close();
}

// A double-click anywhere on the table, headings and the empty area below the rows included,
// acts on the focus row.
bool ModernApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        _on_tree_double_click();
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace tessivar::ui
