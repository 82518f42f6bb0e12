#pragma once

namespace tessivar::cli {

// Routes SIGINT and SIGTERM to a flag that the event loop polls, and ignores SIGPIPE so that a
// closed output pipe never kills a backup half way.
void install_stop_signals();

// True once SIGINT or SIGTERM has arrived.
bool stop_signal_received();

}  // namespace tessivar::cli
