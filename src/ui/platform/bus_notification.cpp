/*
 * Sends a notification over the session bus without waiting for the answer. notify_on_bus returns
 * false only when the bus is not connected; an error from the service arrives later, in the
 * watcher, which then calls notify_in_tray itself. On success the id in the reply ties the
 * callback to later signals through pending_clicks_.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "ui/platform/desktop_identity.h"
#include "ui/platform/desktop_notifier.h"

namespace tessivar::ui {

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

bool DesktopNotifier::notify_on_bus(const QString& title, const QString& body,
                                    const QString& action_label,
                                    const std::function<void()>& on_click) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Subscribed once for the notifier's lifetime, and before the call goes out, so that no signal
    // about its notification comes too early.
    if (!listening_) {
        bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("ActionInvoked"), this,
                    SLOT(on_action_invoked(uint, QString)));
        bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("NotificationClosed"), this,
                    SLOT(on_notification_closed(uint, uint)));
        listening_ = true;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
    // "default" is the action of a click on the notification itself.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(DESKTOP_ID)}};
    // The order and the exact types are the service's Notify signature. The 0 replaces no earlier
    // notification, and -1 leaves the display time to the server.
    call << QStringLiteral("Tessivar") << uint{0} << QString::fromLatin1(DESKTOP_ID) << title
         << body << QStringList{QStringLiteral("default"), action_label} << hints << int{-1};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, body, on_click](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    notify_in_tray(title, body, on_click);
                    return;
                }
                // The id is known only now, so a click can find its callback from here on.
                pending_clicks_[reply.value()] = on_click;
            });
    return true;
}

}  // namespace tessivar::ui
