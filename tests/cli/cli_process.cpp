/*
 * Runs the command line program as a child process and collects its output and exit status. The
 * constructor forks; the child sends its output to files in the capture folder, or its standard
 * error to a pseudo terminal whose master end the parent keeps, and then becomes the program.
 * wait() drains that terminal while the child runs, reads the captured output once it has ended
 * and clears the pid. The destructor therefore kills and reaps only a child that was not waited
 * for.
 */
#include "cli_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tessivar::testing {

namespace {

// Returns the master end and gives the slave's name, which can be opened only after grantpt and
// unlockpt. O_NOCTTY keeps the terminal from becoming the controlling one.
int open_terminal_pair(std::string& slave_name) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        throw std::runtime_error("no pseudo terminal");
    }
    // ptsname returns a static buffer, so the name is copied at once.
    slave_name = ::ptsname(master);
    return master;
}

// The test programs start the runner from a single thread, so the child may use ordinary calls
// between fork and exec.
[[noreturn]] void exec_runner(const fs::path& cwd, const std::vector<std::string>& args,
                              const Environment& env, const fs::path& out_file,
                              const fs::path& err_file, const std::string& terminal,
                              const RunnerCommand& command) {
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = terminal.empty() ? ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                     : ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
    // The captures are opened before chdir, so a relative path would still name the right file.
    // _exit leaves without running the exit handlers and flushing the stream buffers inherited
    // from the parent.
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
        ::chdir(cwd.c_str()) != 0) {
        ::_exit(127);
    }
    for (const auto& [name, value] : env)
        ::setenv(name.c_str(), value.c_str(), 1);
    // `argv` points into these strings, so the vector must be complete before the first pointer is
    // taken and stay unchanged until exec.
    std::vector<std::string> copies = command.empty() ? RunnerCommand{TESSIVAR_CLI_PATH} : command;
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace

CliProcess::CliProcess(const fs::path& cwd, const std::vector<std::string>& args,
                       const Environment& env, bool stderr_on_terminal,
                       const RunnerCommand& command) {
    std::string terminal;
    // Opened before the fork, so the child knows the slave's name and the parent holds the master.
    if (stderr_on_terminal) terminal_fd_ = open_terminal_pair(terminal);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        exec_runner(cwd, args, env, captures_ / "stdout", captures_ / "stderr", terminal, command);
    }
}

CliProcess::~CliProcess() {
    // The test also matters for -1, the value after wait(): kill(-1) would signal every process
    // this user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (terminal_fd_ >= 0) ::close(terminal_fd_);
}

// Empty until the child has created its file, which may be some time after the fork.
std::string CliProcess::out_so_far() const {
    return fs::exists(captures_ / "stdout") ? read_file(captures_ / "stdout") : std::string();
}

// Looks at the whole output every 20 ms. The end of the process is not noticed here: one that
// exits without printing `text` costs the full timeout.
bool CliProcess::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (out_so_far().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// With `until_closed` false it takes what is pending and returns at once; with true it goes on
// until the terminal closes or stays silent for 200 ms.
void CliProcess::read_terminal(bool until_closed) {
    char buffer[4096];
    for (;;) {
        pollfd ready{terminal_fd_, POLLIN, 0};
        if (::poll(&ready, 1, until_closed ? 200 : 0) <= 0) return;
        const ssize_t got = ::read(terminal_fd_, buffer, sizeof buffer);
        if (got <= 0) return;  // EIO once the last writer has gone
        terminal_text_.append(buffer, static_cast<std::size_t>(got));
    }
}

CliRun CliProcess::wait() {
    int raw_status = 0;
    for (;;) {
        if (terminal_fd_ >= 0) read_terminal(false);
        // A terminal holds little unread output and a full one would block the child, so the wait
        // must not block while a terminal needs draining. Files need no reader, so there waitpid
        // may sleep.
        const pid_t done = ::waitpid(pid_, &raw_status, terminal_fd_ >= 0 ? WNOHANG : 0);
        if (done == pid_) break;
        // A signal that interrupts waitpid is no failure; the loop asks again.
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (terminal_fd_ >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child is reaped and its number may be reused, so the destructor must not signal it.
    pid_ = -1;

    CliRun run;
    run.exit_status = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1;
    run.out = out_so_far();
    if (terminal_fd_ >= 0) {
        // Text written just before the exit may still sit in the terminal.
        read_terminal(true);
        run.err = terminal_text_;
    } else {
        run.err = read_file(captures_ / "stderr");
    }
    // Wine's heap checking (on for the Windows tests) reports a block freed twice, or freed
    // memory used, on the program's standard error: a fault that may crash any later run.
    if (run.err.find(":warn:heap") != std::string::npos ||
        run.err.find(":err:heap") != std::string::npos)
        ADD_FAILURE() << "Wine reported heap faults:\n" << run.err;
    return run;
}

CliRun run_cli(const fs::path& cwd, const std::vector<std::string>& args, const Environment& env,
               const RunnerCommand& command) {
    CliProcess process(cwd, args, env, false, command);
    return process.wait();
}

// A final line counts without its break, and a final break adds no empty line: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace tessivar::testing
