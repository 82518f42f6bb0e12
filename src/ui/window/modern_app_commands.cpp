/*
 * Carries out the window's commands: choosing paths, saving settings, opening the log, starting,
 * pausing, stopping and closing. A start gathers the controls into one record and stores it in the
 * engine first, because engine->start receives only the resume flag. Exceptions from storing,
 * starting and pausing are caught here and shown in a box. Pausing, and closing during a job,
 * destroy the window only after the pause has been recorded.
 */
#include <exception>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include "engine/settings/job_settings.h"
#include "ui/results/destination_roots.h"
#include "ui/results/event_lines.h"
#include "ui/results/results_model.h"
#include "ui/window/modern_app.h"
#include "ui/window/paths.h"

namespace fs = std::filesystem;

namespace tessivar::ui {

namespace {

// A value of another type counts as missing, since get would throw on it: a "dest" that is absent
// or a number gives "", which start_job refuses.
std::string text_setting(const ConfigRecord& cfg, const char* key, const std::string& fallback) {
    const auto found = cfg.find(key);
    return found != cfg.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// Reads exception texts in the system's local encoding; the engine's refusal text goes through
// from_engine_text instead.
QString failure_text(const std::exception& failure) {
    return QString::fromLocal8Bit(failure.what());
}

}  // namespace

// An empty answer leaves the field as it was. A chosen folder changes only the field; it is stored
// with the next save or start.
void ModernApp::_choose_src() {
    const QString chosen = file_dialogs->choose_folder(this, text("source_folder"));
    if (!chosen.isEmpty()) entry_src->setText(chosen);
}

void ModernApp::_choose_dest() {
    const QString chosen = file_dialogs->choose_folder(this, text("dest_folder"));
    if (!chosen.isEmpty()) entry_dest->setText(chosen);
}

void ModernApp::_choose_second_dest() {
    const QString chosen = file_dialogs->choose_folder(this, text("second_dest"));
    if (!chosen.isEmpty()) entry_second_dest->setText(chosen);
}

void ModernApp::_choose_adobe() {
#ifdef _WIN32
    const QString filters = QStringLiteral("exe (*.exe);;All (*.*)");
#else
    const QString filters;
#endif
    const QString chosen = file_dialogs->choose_file(this, text("adobe_exe"), filters);
    if (!chosen.isEmpty()) entry_adobe->setText(chosen);
}

void ModernApp::_on_save_config() {
    ConfigRecord cfg = _gather_config_from_ui();
    cfg["lang"] = lang;
    if (!store_config(cfg)) return;
    message_boxes->information(this, text("cfg_saved"));
}

void ModernApp::_on_open_log() {
    // Uses the stored settings, not unsaved edits in the panel.
    const fs::path path = path_from_utf8(read_settings(engine->config).log_path);
    if (!something_exists(path)) {
        message_boxes->information(this, text("open_log") + QStringLiteral(": not found"));
        return;
    }
    std::error_code failed;
    // The error_code forms keep a filesystem error from throwing out of the slot; if links cannot
    // be resolved, the plain absolute path is opened.
    fs::path resolved = fs::canonical(path, failed);
    if (failed) resolved = fs::absolute(path, failed);
    open_location(text_of_path(resolved));
}

void ModernApp::_on_start() {
    start_job(false);
}

void ModernApp::_on_resume() {
    start_job(true);
}

void ModernApp::start_job(bool resume) {
    ConfigRecord cfg = _gather_config_from_ui();
    if (!resume) {
        const std::string source = text_setting(cfg, "source", "");
        if (source.empty() || !something_exists(path_from_utf8(source))) {
            message_boxes->error(this, text("err_source_invalid"));
            return;
        }
        if (text_setting(cfg, "dest", "").empty()) {
            message_boxes->error(this, text("err_dest_invalid"));
            return;
        }
    }
    cfg["lang"] = lang;
    if (!store_config(cfg)) return;
    // A dry run writes no copy, so it says nothing about them.
    std::vector<std::string> destinations;
    if (!setting_on(cfg, setting::DRY_RUN)) destinations = two_destinations(cfg);
    // Cleared only after the checks and the store, so an invalid folder or a failed write leaves
    // the previous results on screen.
    results->clear();
    log_text->clear();
    // Four outcomes follow: an exception or a stated refusal is shown in a box, success is logged,
    // and false without a refusal is logged as a job already running.
    bool started = false;
    try {
        started = engine->start(resume);  // a resumed start rewrites the configuration file
    } catch (const std::exception& failure) {
        message_boxes->error(this, failure_text(failure));
        return;
    }
    // Another job holds the state file: the engine's own words say which.
    if (!started && !engine->start_refusal().empty()) {
        message_boxes->error(this, from_engine_text(engine->start_refusal()));
        return;
    }
    // Only for a real start, so that a running job's tally is not replaced.
    if (started) job_tally_.started(JobKind::Backup, {}, std::move(destinations));
    _log(text(started ? "job_started" : "job_running"));
}

void ModernApp::_on_pause() {
    if (!message_boxes->ask_yes_no(this, text("pause") + QStringLiteral(" ?"))) return;
    if (!persist_pause()) return;
    _log(text("pause_requested"));
    // The event loop runs on during the delay, so the log line can be drawn; on_closing blocks
    // instead.
    QTimer::singleShot(pause_close_delay, this, [this] { destroy_window(); });
}

void ModernApp::_on_stop() {
    if (!message_boxes->ask_yes_no(this, text("stop") + QStringLiteral(" ?"))) return;
    engine->stop();
    _log(text("stop_requested"));
}

void ModernApp::on_closing() {
    // The call was queued by closeEvent, so a pause's timer may have destroyed the window in the
    // meantime.
    if (destroyed_) return;
    if (!engine->is_running()) {
        destroy_window();
        return;
    }
    if (!message_boxes->ask_yes_no(this, text("pause") + QStringLiteral(" ?"))) return;
    if (!persist_pause()) return;
    // Gives the job a moment to record its last results before the window goes; nothing is
    // drawn or polled meanwhile.
    block_interface(close_wait);
    destroy_window();
}

// A failed write of "config.json" is shown and ends the command there: letting it escape a slot
// would end the program, and swallowing it would report a failure as success.
bool ModernApp::store_config(const ConfigRecord& record) {
    try {
        engine->set_config(record);
        return true;
    } catch (const std::exception& failure) {
        message_boxes->error(this, failure_text(failure));
        return false;
    }
}

// On false both callers return with the window open, so it does not close over a pause that was
// not recorded.
bool ModernApp::persist_pause() {
    try {
        engine->pause_persist();
        return true;
    } catch (const std::exception& failure) {
        message_boxes->error(this, failure_text(failure));
        return false;
    }
}

}  // namespace tessivar::ui
