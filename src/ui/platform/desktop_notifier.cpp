/*
 * Tries the bus first and the tray second. Bus notifications each keep their own callback, by id,
 * until they are clicked or closed; the tray keeps one callback for all its messages.
 */
#include "ui/platform/desktop_notifier.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace tessivar::ui {

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

DesktopNotifier::~DesktopNotifier() {
    // The icon is created without a parent, so nothing else deletes it.
    delete tray_;
}

void DesktopNotifier::notify(const QString& title, const QString& body, const QString& action_label,
                             std::function<void()> on_click) {
    if (!notify_on_bus(title, body, action_label, on_click)) notify_in_tray(title, body, on_click);
}

void DesktopNotifier::notify_in_tray(const QString& title, const QString& body,
                                     const std::function<void()>& on_click) {
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) return;
    if (tray_ == nullptr) {
        tray_ = new QSystemTrayIcon(QApplication::windowIcon());
        // Connected once, when the icon is made; it reads tray_click_ at the time of the click, so
        // the latest message's callback runs.
        connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
            if (tray_click_) tray_click_();
        });
    }
    tray_click_ = on_click;
    tray_->show();
    tray_->showMessage(title, body, QSystemTrayIcon::Information);
}

void DesktopNotifier::on_action_invoked(uint id, const QString& action) {
    const auto found = pending_clicks_.find(id);
    if (found == pending_clicks_.end() || action != QStringLiteral("default")) return;
    // Copied and erased before the call, so the callback may change the map and runs at most once.
    const std::function<void()> click = found->second;
    pending_clicks_.erase(found);
    if (click) click();
}

void DesktopNotifier::on_notification_closed(uint id, uint /*reason*/) {
    pending_clicks_.erase(id);
}

}  // namespace tessivar::ui
