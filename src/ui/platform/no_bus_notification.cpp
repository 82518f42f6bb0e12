#include "ui/platform/desktop_notifier.h"

namespace tessivar::ui {

// No notification service on a bus here (Windows, macOS, or a Qt without D-Bus): the tray's
// balloon serves instead.
bool DesktopNotifier::notify_on_bus(const QString& /*title*/, const QString& /*body*/,
                                    const QString& /*action_label*/,
                                    const std::function<void()>& /*on_click*/) {
    return false;
}

}  // namespace tessivar::ui
