#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QTimer>

#include "engine/dng_engine.h"
#include "engine/events/engine_event.h"
#include "engine/settings/config.h"
#include "ui/platform/desktop_notifier.h"
#include "ui/platform/qt_translations.h"
#include "ui/platform/seams.h"
#include "ui/results/job_tally.h"
#include "ui/results/log_pane.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tessivar::ui {

class ResultsModel;
class ResultsView;
class ScrollableControlsLeft;
class VerifyControls;

// The main window: the control panel on the left, progress, results and log on the right. It owns
// the process's one engine and talks to it only from the interface thread; the engine answers
// through `event_queue`, which two timers drain into the window.
class ModernApp final : public QMainWindow {
    Q_OBJECT
public:
    ModernApp();
    // Waits, through the engine, for a running job's files in process.
    ~ModernApp() override;

    std::shared_ptr<EventQueue> event_queue;
    std::unique_ptr<DngEngine> engine;
    std::string lang;
    std::vector<FileResult> result_buffer;
    std::mutex buffer_lock;

    // Seams: what the window shows or starts outside itself. Tests put stand-ins here.
    std::shared_ptr<MessageBoxes> message_boxes = std::make_shared<QtMessageBoxes>();
    std::shared_ptr<FileDialogs> file_dialogs = std::make_shared<QtFileDialogs>();
    std::shared_ptr<Notifier> notifier = std::make_shared<DesktopNotifier>();
    std::function<void(const QString&)> open_location;
    std::function<void(std::chrono::milliseconds)> block_interface;
    std::chrono::milliseconds pause_close_delay{800};
    std::chrono::milliseconds close_wait{1000};

    // Header.
    QFrame* header = nullptr;
    QLabel* lbl_title = nullptr;
    QPushButton* theme_btn = nullptr;
    QComboBox* lang_menu = nullptr;
    QLabel* lang_label = nullptr;
    QPushButton* about_btn = nullptr;

    // Control panel.
    ScrollableControlsLeft* left_panel = nullptr;
    QLabel* lbl_source = nullptr;
    QLineEdit* entry_src = nullptr;
    QPushButton* btn_src = nullptr;
    QLabel* lbl_dest = nullptr;
    QLineEdit* entry_dest = nullptr;
    QPushButton* btn_dest = nullptr;
    QLabel* lbl_second_dest = nullptr;
    QLineEdit* entry_second_dest = nullptr;
    QPushButton* btn_second_dest = nullptr;
    QLabel* lbl_adobe = nullptr;
    QLineEdit* entry_adobe = nullptr;
    QPushButton* btn_adobe = nullptr;
    QLabel* lbl_copy_options = nullptr;
    QCheckBox* chk_copy_jpg = nullptr;
    QCheckBox* chk_copy_xmp = nullptr;
    QCheckBox* chk_copy_dng = nullptr;
    QCheckBox* chk_copy_other = nullptr;
    QLabel* lbl_compression = nullptr;
    QComboBox* combo_compress = nullptr;
    QCheckBox* chk_embed_raw = nullptr;
    QLabel* lbl_versions = nullptr;
    QComboBox* combo_dngv = nullptr;
    QComboBox* combo_cr = nullptr;
    QLabel* lbl_side = nullptr;
    QLineEdit* entry_side = nullptr;
    QCheckBox* chk_fast_load = nullptr;
    QCheckBox* chk_mp = nullptr;
    QLabel* lbl_preview = nullptr;
    QComboBox* combo_preview = nullptr;
    QLabel* lbl_workers = nullptr;
    QLineEdit* entry_workers = nullptr;
    QCheckBox* chk_dry = nullptr;
    QCheckBox* chk_symlink = nullptr;
    QLabel* lbl_ui_rate = nullptr;
    QLineEdit* entry_ui_rate = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_pause = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_resume = nullptr;
    QPushButton* btn_savecfg = nullptr;
    QPushButton* btn_openlog = nullptr;
    VerifyControls* verify_controls = nullptr;
    QPushButton* btn_manifest = nullptr;

    // Right-hand area.
    QWidget* right_frame = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* lbl_counter = nullptr;
    ResultsModel* results = nullptr;
    ResultsView* tree = nullptr;
    LogPane* log_text = nullptr;

    void _build_ui();

    void _choose_src();
    void _choose_dest();
    void _choose_second_dest();
    void _choose_adobe();
    void _on_save_config();
    void _on_open_log();
    void _on_start();
    void _on_pause();
    void _on_stop();
    void _on_resume();
    // Checks the backup in the destination of the panel; the outputs verified longest ago first.
    void _on_verify();
    // Writes the recorded SHA-1 values as a sha1sum manifest where the person chooses.
    void _on_export_manifest();
    // Runs `start`, a verification's or a manifest's; false when nothing started: the engine's
    // failure is shown in a box, a job already running is said in the log.
    bool _launched(const std::function<bool()>& start);

    ConfigRecord _gather_config_from_ui() const;
    void _poll_event_queue();
    void _log(const QString& text);
    void _flush_tree_buffer();
    void _schedule_tree_flush();
    void _periodic_flush();
    void _on_tree_double_click();
    void _toggle_theme();
    void _on_lang_change(const QString& choice);
    void _apply_language();
    void on_closing();
    void _on_about();
    // Shows the window in front, also from a minimised state (a click on a notification).
    void bring_to_front();

    // The progress bar's value as a fraction of 1.
    double progress_fraction() const;
    bool is_destroyed() const { return destroyed_; }
    bool poll_armed() const { return poll_timer_.isActive(); }
    int flush_interval_ms() const { return flush_timer_.interval(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString text(const char* key) const;
    void append_log_lines(const QStringList& lines);
    void apply_accessible_names();
    void apply_verify_language();
    void notify_job_ends();
    QString log_notice() const;
    void start_job(bool resume);
    bool store_config(const ConfigRecord& record);
    bool persist_pause();
    void destroy_window();
    void set_progress(std::int64_t processed, std::int64_t total);
    void show_counter(std::int64_t processed, std::int64_t total);
    QWidget* build_header();
    void build_control_panel();
    QWidget* build_right_area();

    std::vector<EngineEvent> poll_events_;
    std::vector<FileResult> poll_results_;
    std::vector<FileResult> flush_batch_;
    JobTally job_tally_;
    std::vector<JobSummary> job_ends_;
    QtTranslations qt_translations_;
    QTimer poll_timer_;
    QTimer flush_timer_;
    bool destroyed_ = false;
};

// The interface language stored in "config.json" beside the program: "en" only when the file
// says so, "it" for anything else, a missing or unreadable file included.
std::string read_interface_language(const std::filesystem::path& config_path);

}  // namespace tessivar::ui
