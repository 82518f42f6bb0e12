/*
 * Shows desktop notifications through the session bus, or through a tray icon when the bus cannot
 * be used. The bus call is asynchronous: true from notify_on_bus means only that it was sent, and
 * an error reply still leads to the tray later. A successful reply brings the id under which
 * pending_clicks_ keeps the callback until a click or the closing signal removes it. The tray has
 * one icon and one callback, so a new message replaces the callback of the one before.
 */
#include "ui/desktop_notifier.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QVariantMap>

#ifdef TESSIVAR_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

#include "ui/desktop_identity.h"

namespace tessivar::ui {

namespace {

#ifdef TESSIVAR_HAVE_DBUS
const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
#endif

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

DesktopNotifier::~DesktopNotifier() {
    // The icon is created without a parent, so nothing else deletes it; null is fine here.
    delete tray_;
}

void DesktopNotifier::notify(const QString& title, const QString& body, const QString& action_label,
                             std::function<void()> on_click) {
    if (!notify_on_bus(title, body, action_label, on_click)) notify_in_tray(title, body, on_click);
}

bool DesktopNotifier::notify_on_bus(const QString& title, const QString& body,
                                    const QString& action_label,
                                    const std::function<void()>& on_click) {
#ifdef TESSIVAR_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Subscribes once, and before the first Notify call goes out, so no signal about it is missed.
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
    // The order and the exact types form the signature of Notify, hence uint{0} and int{-1}. The 0
    // asks for a new notification, and -1 leaves its display time to the server.
    call << QStringLiteral("Tessivar") << uint{0} << QString::fromLatin1(DESKTOP_ID) << title
         << body << QStringList{QStringLiteral("default"), action_label} << hints << int{-1};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // Title, body and callback are captured by copy, because the reply comes after notify() has
    // returned.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, body, on_click](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    notify_in_tray(title, body, on_click);
                    return;
                }
                pending_clicks_[reply.value()] = on_click;
            });
    return true;
#else
    (void)title;
    (void)body;
    (void)action_label;
    (void)on_click;
    return false;
#endif
}

void DesktopNotifier::notify_in_tray(const QString& title, const QString& body,
                                     const std::function<void()>& on_click) {
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) return;
    if (tray_ == nullptr) {
        tray_ = new QSystemTrayIcon(QApplication::windowIcon());
        // Connected once; tray_click_ is read at the time of the click, so later messages need no
        // new connection.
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
    // Copied and erased before the call, so the callback may itself change pending_clicks_, and a
    // repeated signal does not run it twice.
    const std::function<void()> click = found->second;
    pending_clicks_.erase(found);
    if (click) click();
}

void DesktopNotifier::on_notification_closed(uint id, uint /*reason*/) {
    pending_clicks_.erase(id);
}

}  // namespace tessivar::ui
