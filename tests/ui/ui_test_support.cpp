/*
 * Sets up the surroundings a window test needs and supplies recorders that stand in for whatever
 * would interrupt the user. WindowHarness moves into a temporary directory, ensures a QApplication
 * exists, writes a configuration if one is given, then builds the window and plugs the recorders
 * in. A test queues answers or sets next_path first, acts on the window, and reads the recordings
 * afterwards. The QApplication is shared by the whole process, while each harness has a window and
 * directory of its own.
 */
#include "ui_test_support.h"

#include <QApplication>
#include <QRegularExpression>

#include "ui/text/fonts.h"
#include "ui/text/theme.h"

namespace fs = std::filesystem;

namespace tessivar::ui::testing {

void ensure_app() {
    if (QApplication::instance() != nullptr) return;
    // QApplication keeps referring to argc and argv after construction, so they are static and
    // outlive this call.
    static int argc = 1;
    static char name[] = "tessivar-ui-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: a QApplication torn down among the static destructors at exit crashes.
    new QApplication(argc, argv);
    set_appearance_mode(AppearanceMode::Light);
    use_installed_default_font();
}

ScopedWorkingDir::ScopedWorkingDir(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
}

ScopedWorkingDir::~ScopedWorkingDir() {
    // The overload with an error code does not throw on a failed change; an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

void RecordingMessageBoxes::error(QWidget*, const QString& text) {
    shown.push_back({"error", text});
}

void RecordingMessageBoxes::information(QWidget*, const QString& text) {
    shown.push_back({"information", text});
}

bool RecordingMessageBoxes::ask_yes_no(QWidget*, const QString& text) {
    shown.push_back({"question", text});
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

QString RecordingFileDialogs::choose_folder(QWidget*, const QString& title) {
    titles << title;
    // The empty entry keeps filters in step with titles, so filters.value(2) belongs to the third
    // chooser opened.
    filters << QString();
    return next_path;
}

QString RecordingFileDialogs::choose_file(QWidget*, const QString& title, const QString& filter) {
    titles << title;
    filters << filter;
    return next_path;
}

QString RecordingFileDialogs::choose_save_file(QWidget*, const QString& title,
                                               const QString& suggestion, const QString& filter) {
    titles << title;
    filters << filter;
    suggested << suggestion;
    return next_path;
}

void RecordingNotifier::notify(const QString& title, const QString& body,
                               const QString& action_label, std::function<void()> on_click) {
    shown.push_back({title, body, action_label, std::move(on_click)});
}

// temp_ is declared before cwd_, so the directory exists when it is entered, and the previous one
// is restored before temp_ is destroyed.
WindowHarness::WindowHarness(const std::string* config_text) : cwd_(temp_.path()) {
    ensure_app();
    if (config_text != nullptr) tessivar::testing::write_file(temp_ / "config.json", *config_text);
    app_ = std::make_unique<ModernApp>();
    app_->message_boxes = boxes;
    app_->file_dialogs = dialogs;
    app_->notifier = notifications;
    app_->open_location = [this](const QString& path) { opened << path; };
    app_->block_interface = [this](std::chrono::milliseconds wait) { blocked.push_back(wait); };
    app_->_apply_language();
}

WindowHarness::~WindowHarness() {
    // The engine waits for a job still running; it must end while the working directory holds.
    app_.reset();
}

ConfigRecord WindowHarness::stored_config() const {
    return ConfigRecord::parse(tessivar::testing::read_file(temp_ / "config.json"));
}

QStringList WindowHarness::log_lines() const {
    QStringList lines = app_->log_text->plain_text().split('\n');
    // Splitting an empty text yields one empty string, which would otherwise count as a log line.
    if (lines.size() == 1 && lines.front().isEmpty()) lines.clear();
    return lines;
}

QString without_stamp(const QString& line) {
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} "));
    // A line lacking the stamp is marked instead of passed through, so a comparison with the
    // expected text fails visibly.
    const auto match = stamp.match(line);
    return match.hasMatch() ? line.mid(match.capturedLength())
                            : QStringLiteral("<no stamp>") + line;
}

QStringList without_stamps(const QStringList& lines) {
    QStringList texts;
    for (const QString& line : lines)
        texts << without_stamp(line);
    return texts;
}

}  // namespace tessivar::ui::testing
