#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tessivar {

// What ends a child process that does not end by itself. Either way the child ends together with
// everything it started: on POSIX its process group is sent SIGTERM, and SIGKILL `term_grace`
// later; on Windows its job object is ended at once.
struct ProcessLimits {
    double time_limit_seconds = std::numeric_limits<double>::infinity();
    // Once this is set, the child has `stop_grace` left to finish.
    const std::atomic<bool>* stop = nullptr;
    std::chrono::milliseconds stop_grace{5000};
    std::chrono::milliseconds term_grace{2000};
};

enum class ProcessEnd { Exited, TimedOut, Stopped };

struct ProcessRun {
    // -1 for a child that has no exit status of its own: killed by a signal, or ended by the
    // limits on Windows.
    int exit_code = 0;
    // Both outputs whole, as UTF-8 text: decoded from what the platform writes (UTF-8 on POSIX,
    // the console's code page on Windows when the bytes are no UTF-8); bytes that are no text
    // become U+FFFD.
    std::string stdout_text;
    std::string stderr_text;
    ProcessEnd ended = ProcessEnd::Exited;
};

// Runs `program` (a path, not looked up on PATH) with `arguments`, one argument each, without a
// shell, until it ends or `limits` end it. Its standard input is empty; both outputs are read at
// once, so neither pipe fills. It runs in a process group (POSIX) or job object (Windows) of its
// own, and does not outlive the calling thread (Linux) or this process (Windows). Throws
// std::system_error, worded like the engine's other system errors, when the program cannot be
// started; on Windows also for a batch file (".bat", ".cmd"), which cmd.exe would run by rules of
// its own. Once the child runs, `while_running` (when given) runs on this thread before the wait.
ProcessRun run_process(const std::string& program, const std::vector<std::string>& arguments,
                       const ProcessLimits& limits = {},
                       const std::function<void()>& while_running = {});

}  // namespace tessivar
