#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include "support/test_support.h"
#include "ui/platform/seams.h"
#include "ui/window/modern_app.h"

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tessivar::ui::testing {

// The one QApplication of a test program, created on first use, in the light appearance.
void ensure_app();

// Makes `dir` the working directory for its lifetime: the window keeps "config.json" there.
class ScopedWorkingDir {
public:
    explicit ScopedWorkingDir(const std::filesystem::path& dir);
    ~ScopedWorkingDir();
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

private:
    std::filesystem::path previous_;
};

struct ShownBox {
    std::string kind;  // "error", "information" or "question"
    QString text;
    bool operator==(const ShownBox&) const = default;
};

// Records every box; questions take the queued answers in turn (No when none is left).
class RecordingMessageBoxes final : public MessageBoxes {
public:
    void error(QWidget* parent, const QString& text) override;
    void information(QWidget* parent, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& text) override;

    std::vector<ShownBox> shown;
    std::deque<bool> answers;
};

class RecordingFileDialogs final : public FileDialogs {
public:
    QString choose_folder(QWidget* parent, const QString& title) override;
    QString choose_file(QWidget* parent, const QString& title, const QString& filters) override;
    QString choose_save_file(QWidget* parent, const QString& title, const QString& suggested,
                             const QString& filters) override;

    QString next_path;
    QStringList titles;
    QStringList filters;
    QStringList suggested;  // by the choosers of a file to write
};

struct ShownNotification {
    QString title;
    QString body;
    QString action_label;
    std::function<void()> on_click;
};

class RecordingNotifier final : public Notifier {
public:
    void notify(const QString& title, const QString& body, const QString& action_label,
                std::function<void()> on_click) override;

    std::vector<ShownNotification> shown;
};

// A window in a fresh working directory, built as the program builds it (language applied), with
// recording stand-ins for the boxes, the choosers, the notifications, the opener and the blocking
// wait.
class WindowHarness {
public:
    // `config_text`, when given, is written to "config.json" before the window starts.
    explicit WindowHarness(const std::string* config_text = nullptr);
    ~WindowHarness();

    std::filesystem::path dir() const { return temp_.path(); }
    ModernApp& app() { return *app_; }
    // The configuration file as it is on disk now.
    ConfigRecord stored_config() const;
    QStringList log_lines() const;

    std::shared_ptr<RecordingMessageBoxes> boxes = std::make_shared<RecordingMessageBoxes>();
    std::shared_ptr<RecordingFileDialogs> dialogs = std::make_shared<RecordingFileDialogs>();
    std::shared_ptr<RecordingNotifier> notifications = std::make_shared<RecordingNotifier>();
    QStringList opened;
    std::vector<std::chrono::milliseconds> blocked;

private:
    tessivar::testing::TempDir temp_;
    ScopedWorkingDir cwd_;
    std::unique_ptr<ModernApp> app_;
};

// The log line without its time stamp ("2024-01-02 03:04:05 text" gives "text").
QString without_stamp(const QString& line);
// Each log line without its time stamp.
QStringList without_stamps(const QStringList& lines);

}  // namespace tessivar::ui::testing
