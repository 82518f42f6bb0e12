/*
 * Starts two jobs from the settings the panel holds at that moment: a verification and a manifest
 * export. Both handlers gather the settings, refuse an empty destination, and derive what they
 * still need from the settings before moving them into the engine call. That call runs inside
 * _launched, which turns a refusal or an exception into a message and a false, so the job tally
 * hears of a job only once it has started. The helpers build the shell command that the export
 * puts into its note for checking a manifest by hand.
 */
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <QLineEdit>
#include <QPushButton>

#include "engine/settings/job_settings.h"
#include "engine/util/paths.h"
#include "ui/panel/verify_controls.h"
#include "ui/results/destination_roots.h"
#include "ui/results/results_model.h"
#include "ui/text/lang.h"
#include "ui/window/modern_app.h"

namespace tessivar::ui {

namespace {

// Only the name the save dialog proposes; the manifest goes wherever the person chooses.
constexpr const char* MANIFEST_NAME = "tessivar.sha1";

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// When the absolute form cannot be worked out, the path is kept as given, so a command can still
// be shown.
std::string absolute_path(const std::string& path) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(fs_path(path), failed);
    return failed ? path_value(path) : path_value(path_text(absolute));
}

// A path as one argument of the command line that checks a manifest.
QString quoted(const QString& path) {
#ifdef _WIN32
    return QLatin1Char('"') + path + QLatin1Char('"');
#else
    // Characters a POSIX shell takes literally. Anything else, such as a space, "$" or an accented
    // letter, puts the whole path in quotes.
    static const QString plain =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%");
    bool needs_quotes = path.isEmpty();
    for (const QChar c : path)
        needs_quotes = needs_quotes || !plain.contains(c);
    if (!needs_quotes) return path;
    QString inner = path;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
#endif
}

// The manifest names each output relative to the destination, so the check runs from there.
QString check_command(const std::string& dest, const QString& manifest) {
#ifdef _WIN32
    // Without /d, cd would not leave the current drive.
    const QString change_folder = QStringLiteral("cd /d ");
#else
    const QString change_folder = QStringLiteral("cd ");
#endif
    // The manifest path must be absolute: after the cd, a relative one would be looked up inside
    // the destination.
    return change_folder + quoted(from_utf8(absolute_path(dest))) +
           QStringLiteral(" && sha1sum -c ") +
           quoted(from_utf8(absolute_path(manifest.toStdString())));
}

// A missing key or a value that is not a string reads as empty, which both handlers refuse.
std::string destination_of(const ConfigRecord& cfg) {
    const auto found = cfg.find("dest");
    return found != cfg.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// A check uses the panel as it is, like a job, but stores nothing: settings reach the file only
// through Start, Resume and Save Config.
void ModernApp::_on_verify() {
    const SliceLimit limit = slice_limit(verify_controls->entry_verify_limit->text());
    if (!limit.valid) {
        message_boxes->error(this, text("err_verify_limit"));
        return;
    }
    JobOverrides overrides;
    overrides.settings = _gather_config_from_ui();
    if (destination_of(overrides.settings).empty()) {
        message_boxes->error(this, text("err_dest_invalid"));
        return;
    }
    // Taken before the launch, because the lambda moves the settings away.
    std::vector<std::string> destinations = two_destinations(overrides.settings);
    if (!_launched([&] {
            return engine->start_verify(VerifyLimits{limit.seconds, false}, std::move(overrides));
        }))
        return;
    // Reached only when the job has started, so a refused check leaves the earlier results and log
    // on screen.
    job_tally_.started(JobKind::Verify, {}, std::move(destinations));
    results->clear();
    log_text->clear();
    _log(text("verify_started"));
}

// A false from `start` is reported in the log as a job already running, an exception in a message
// box; the caller just returns.
bool ModernApp::_launched(const std::function<bool()>& start) {
    try {
        if (start()) return true;
    } catch (const std::exception& failure) {
        message_boxes->error(this, QString::fromLocal8Bit(failure.what()));
        return false;
    }
    _log(text("job_running"));
    return false;
}

void ModernApp::_on_export_manifest() {
    JobOverrides overrides;
    overrides.settings = _gather_config_from_ui();
    const std::string dest = destination_of(overrides.settings);
    if (dest.empty()) {
        message_boxes->error(this, text("err_dest_invalid"));
        return;
    }
    const QString chosen = file_dialogs->choose_save_file(
        this, text("manifest_title"), from_utf8(join_path(path_value(dest), MANIFEST_NAME)),
        QStringLiteral("sha1 (*.sha1);;All (*)"));
    // An empty name means the dialog was cancelled.
    if (chosen.isEmpty()) return;
    QString note =
        text("manifest_check").replace(QStringLiteral("{command}"), check_command(dest, chosen));
    // The engine writes the second copy's manifest beside its own tree, under the same name.
    const std::string second_dest = read_settings(overrides.settings).second_dest;
    if (!second_dest.empty()) {
        // With the manifest saved as /lists/a.sha1 and a second copy in /nas, this names
        // /nas/a.sha1.
        const std::string second_manifest =
            join_path(second_dest, base_name(path_value(chosen.toStdString())));
        note += QLatin1Char('\n') +
                text("manifest_check_second")
                    .replace(QStringLiteral("{command}"),
                             check_command(second_dest, from_utf8(second_manifest)));
    }
    if (!_launched(
            [&] { return engine->start_manifest(chosen.toStdString(), std::move(overrides)); }))
        return;
    job_tally_.started(JobKind::Manifest, std::move(note));
}

void ModernApp::apply_verify_language() {
    verify_controls->apply_language(lang);
    btn_manifest->setText(text("export_manifest"));
    btn_manifest->setToolTip(text("export_manifest_tip"));
}

}  // namespace tessivar::ui
