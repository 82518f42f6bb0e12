#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace tessivar::ui {

// The window's modal message boxes, all with an empty title. Tests replace them with a recorder.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void error(QWidget* parent, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& text) = 0;
    // true for Yes.
    virtual bool ask_yes_no(QWidget* parent, const QString& text) = 0;
};

// The native folder and file choosers; an empty text means cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual QString choose_folder(QWidget* parent, const QString& title) = 0;
    // `filters` in QFileDialog's form ("exe (*.exe);;All (*.*)"), empty for none.
    virtual QString choose_file(QWidget* parent, const QString& title, const QString& filters) = 0;
    // A file to write, offered first as `suggested` (a path); the chooser asks before replacing.
    virtual QString choose_save_file(QWidget* parent, const QString& title,
                                     const QString& suggested, const QString& filters) = 0;
};

// Desktop notifications. `on_click` runs when the person clicks the notification, on the interface
// thread; a desktop that cannot show notifications drops them.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& title, const QString& body, const QString& action_label,
                        std::function<void()> on_click) = 0;
};

class QtMessageBoxes final : public MessageBoxes {
public:
    void error(QWidget* parent, const QString& text) override;
    void information(QWidget* parent, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& text) override;
};

class QtFileDialogs final : public FileDialogs {
public:
    QString choose_folder(QWidget* parent, const QString& title) override;
    QString choose_file(QWidget* parent, const QString& title, const QString& filters) override;
    QString choose_save_file(QWidget* parent, const QString& title, const QString& suggested,
                             const QString& filters) override;
};

}  // namespace tessivar::ui
