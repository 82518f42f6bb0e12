/*
 * Passes the window's messages and questions to Qt's static dialog functions. Each call runs its
 * own event loop until the person has answered, so callers get the answer as a return value but
 * must expect other events to be handled meanwhile.
 */
#include "ui/platform/seams.h"

#include <QFileDialog>
#include <QMessageBox>

namespace tessivar::ui {

void QtMessageBoxes::error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QString(), text);
}

void QtMessageBoxes::information(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QString(), text);
}

// Closing the box without a choice counts as No, since anything but Yes gives false.
bool QtMessageBoxes::ask_yes_no(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QString(), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString QtFileDialogs::choose_folder(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title, QString());
}

QString QtFileDialogs::choose_file(QWidget* parent, const QString& title, const QString& filters) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filters);
}

QString QtFileDialogs::choose_save_file(QWidget* parent, const QString& title,
                                        const QString& suggested, const QString& filters) {
    return QFileDialog::getSaveFileName(parent, title, suggested, filters);
}

}  // namespace tessivar::ui
