#pragma once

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
};

}  // namespace tessivar::ui
