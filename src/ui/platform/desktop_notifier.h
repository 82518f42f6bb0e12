#pragma once

#include <map>

#include <QObject>

#include "ui/platform/seams.h"

class QSystemTrayIcon;

namespace tessivar::ui {

// The desktop's own notifications: org.freedesktop.Notifications on the session bus, where every
// Linux desktop listens; the tray's balloon where there is no such service (Windows, macOS).
class DesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    ~DesktopNotifier() override;

    void notify(const QString& title, const QString& body, const QString& action_label,
                std::function<void()> on_click) override;

private slots:
    void on_action_invoked(uint id, const QString& action);
    void on_notification_closed(uint id, uint reason);

private:
    bool notify_on_bus(const QString& title, const QString& body, const QString& action_label,
                       const std::function<void()>& on_click);
    void notify_in_tray(const QString& title, const QString& body,
                        const std::function<void()>& on_click);

    bool listening_ = false;
    std::map<uint, std::function<void()>> pending_clicks_;
    QSystemTrayIcon* tray_ = nullptr;
    std::function<void()> tray_click_;
};

}  // namespace tessivar::ui
