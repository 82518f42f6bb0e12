#include <cstdio>
#include <cstdlib>
#include <exception>

#include <QApplication>

#include "ui/modern_app.h"
#include "ui/theme.h"

namespace {

// Without a display Qt would abort with a cryptic platform-plugin message.
bool display_available() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (!display_available()) {
        std::fputs(
            "tessivar: no display found (DISPLAY and WAYLAND_DISPLAY are unset); the window "
            "needs a desktop session. Set QT_QPA_PLATFORM to use another Qt platform.\n",
            stderr);
        return 1;
    }
    QApplication app(argc, argv);
    tessivar::ui::set_appearance_mode(tessivar::ui::AppearanceMode::Light);
    try {
        tessivar::ui::ModernApp window;
        window._apply_language();
        window.show();
        return app.exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tessivar: %s\n", failure.what());
        return 1;
    }
}
