#pragma once

namespace tessivar::cli {

// Routes the requests to stop to a flag that the event loop polls: SIGINT and SIGTERM on POSIX,
// where SIGPIPE is ignored so that a closed output pipe never kills a backup half way; Ctrl-C,
// Ctrl-Break and the closing of the console on Windows.
void install_stop_signals();

// True once a request to stop has arrived.
bool stop_signal_received();

}  // namespace tessivar::cli
