#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>

namespace tessivar::cli {

namespace {

// The handler may run on any thread of the process, the engine's included.
std::atomic<bool> g_stop_signal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "needed inside a signal handler");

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

}  // namespace

void install_stop_signals() {
    handle(SIGINT, on_stop_signal);
    handle(SIGTERM, on_stop_signal);
    handle(SIGPIPE, SIG_IGN);
}

bool stop_signal_received() {
    return g_stop_signal.load();
}

}  // namespace tessivar::cli
