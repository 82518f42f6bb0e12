/*
 * Starts the program: checks for a display, sets up Qt's identity and look, settles the working
 * folder, then builds the window and runs the event loop. The display check has to come before
 * QApplication, and the folder is settled before the window is built. A failed start returns 1,
 * otherwise the event loop's exit code is returned.
 */
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <QApplication>
#include <QMessageBox>

#include "tessivar_version.h"
#include "ui/platform/desktop_identity.h"
#include "ui/platform/menu_start.h"
#include "ui/platform/program_icon.h"
#include "ui/text/fonts.h"
#include "ui/text/theme.h"
#include "ui/window/modern_app.h"
#include "ui/window/screen_fit.h"

namespace {

// Without a display Qt would abort with a cryptic platform-plugin message.
bool display_available() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset. QT_QPA_PLATFORM alone is enough, so a
        // platform without a screen can be chosen.
        if (value != nullptr && *value != '\0') return true;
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
    QCoreApplication::setApplicationName(QStringLiteral("Tessivar"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSIVAR_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(tessivar::ui::DESKTOP_ID));
    tessivar::ui::use_program_icon();
    tessivar::ui::set_appearance_mode(tessivar::ui::AppearanceMode::Light);
    tessivar::ui::use_installed_default_font();
    // The menu starts programs in whatever folder it likes; the settings belong in the user's
    // configuration folder instead. From a terminal the current folder is the user's choice.
    if (tessivar::ui::started_from_menu(argc, argv)) {
        // A value here means failure and holds its text. It goes to a message box as well, as a
        // program started from a menu usually has no visible terminal.
        if (const auto failure = tessivar::ui::enter_menu_config_folder()) {
            std::fprintf(stderr, "tessivar: %s\n", failure->c_str());
            QMessageBox::critical(nullptr, QString(), QString::fromUtf8(failure->c_str()));
            return 1;
        }
    }
    try {
        // Declared inside the try block, so the window is destroyed before app, as Qt requires of
        // widgets.
        tessivar::ui::ModernApp window;
        window._apply_language();
        tessivar::ui::fit_to_screen(window);
        window.show();
        return app.exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tessivar: %s\n", failure.what());
        return 1;
    }
}
