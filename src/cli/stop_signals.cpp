#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessivar::cli {

namespace {

// The handler may run on any thread of the process, the engine's included.
std::atomic<bool> g_stop_signal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "needed inside a signal handler");

#ifdef _WIN32

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            g_stop_signal.store(true);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Windows ends the process as soon as this returns (and in any case a few seconds
            // later): wait here, so that the job ends as after Ctrl-C and the program's own exit
            // comes first.
            g_stop_signal.store(true);
            ::Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

#else

extern "C" void on_stop_signal(int /*signal*/) {
    g_stop_signal.store(true);
}

void handle(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
}

#endif

}  // namespace

void install_stop_signals() {
#ifdef _WIN32
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    handle(SIGINT, on_stop_signal);
    handle(SIGTERM, on_stop_signal);
    handle(SIGPIPE, SIG_IGN);
#endif
}

bool stop_signal_received() {
    return g_stop_signal.load();
}

}  // namespace tessivar::cli
