/*
 * Runs the command-line program as a child process and collects how it ended and what it wrote.
 * The CliChild constructor forks and execs with both output streams sent to files, so a test can
 * watch the output with wait_for_output(), send signals with kill_now() and then call wait() or
 * wait_or_kill() once for the outcome. pid_ is the shared state: it is positive while the child is
 * still to be reaped and -1 afterwards, which tells the destructor whether there is anything left
 * to kill.
 */
#include "cli_child.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace tessivar::faults {

namespace {

constexpr const char* SETPRIV = "/usr/bin/setpriv";

// setpriv replaces itself with the program it starts, so the forked pid is the runner's in both
// cases. The "--" stops setpriv from reading the runner's arguments as its own options.
std::vector<std::string> command_line(const std::vector<std::string>& args, RunAs who) {
    std::vector<std::string> argv;
    if (who == RunAs::Nobody) {
        argv = {SETPRIV, "--reuid=" + std::to_string(NOBODY_ID),
                "--regid=" + std::to_string(NOBODY_ID), "--clear-groups", "--"};
    }
    argv.push_back(TESSIVAR_CLI_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Inherited entries that `extra` also names are dropped first, so no name appears twice with two
// values. An empty value gives "NAME=", which is set but empty, not unset.
std::vector<std::string> environment_with(const Environment& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (extra.count(name) == 0) result.push_back(text);
    }
    for (const auto& [name, value] : extra)
        result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into `texts`, which must stay alive and unchanged until execve; the closing
// null marks the end of the array.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

CliChild::CliChild(const fs::path& cwd, const std::vector<std::string>& args,
                   const Environment& env, RunAs who) {
    // Everything is prepared before the fork: tests may have threads of their own running, so
    // the child only makes system calls until it execs.
    std::vector<std::string> argv_texts = command_line(args, who);
    std::vector<std::string> env_texts = environment_with(env);
    std::vector<char*> argv = pointers_to(argv_texts);
    std::vector<char*> envp = pointers_to(env_texts);
    const std::string out_path = (captures_ / "stdout").string();
    const std::string err_path = (captures_ / "stderr").string();
    const std::string dir = cwd.string();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Opened before setpriv changes the user, so an unprivileged runner writes through
        // inherited descriptors and needs no access to the capture folder itself.
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A failed setup ends as exit status 127, as a failed exec does. _exit skips the exit
        // handlers and stdio buffers copied from the test process.
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(err, STDERR_FILENO) < 0 || ::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

CliChild::~CliChild() {
    // The test for a positive pid matters: kill(-1) would signal every process it may reach. The
    // waitpid leaves no zombie behind.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

namespace {

// A child killed before it opened its capture files leaves none.
std::string capture(const fs::path& file) {
    std::error_code ignored;
    return fs::exists(file, ignored) ? tessivar::testing::read_file(file) : std::string();
}

}  // namespace

std::string CliChild::out_so_far() const {
    return capture(captures_ / "stdout");
}

// Reads the whole file again in each round, so text that arrives in several writes is still found.
bool CliChild::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (out_so_far().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void CliChild::kill_now(int signal_number) {
    if (pid_ > 0) ::kill(pid_, signal_number);
}

// Call it once, since with pid_ at -1 waitpid would take any child. Exit code 3 gives exit_status
// 3 and signal 0; death by SIGKILL gives -1 and 9. The captures are read only after the child has
// ended.
CliOutcome CliChild::wait() {
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    pid_ = -1;
    CliOutcome outcome;
    outcome.exit_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    outcome.out = out_so_far();
    outcome.err = capture(captures_ / "stderr");
    return outcome;
}

CliOutcome CliChild::wait_or_kill(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timed_out = false;
    for (;;) {
        // Zeroed so that si_pid stays 0 as long as the child has not ended.
        siginfo_t info{};
        // Peeks without reaping, so that wait() below still collects the status.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != 0) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    CliOutcome outcome = wait();
    outcome.timed_out = timed_out;
    return outcome;
}

CliOutcome run_cli(const fs::path& cwd, const std::vector<std::string>& args,
                   const Environment& env, RunAs who) {
    CliChild child(cwd, args, env, who);
    return child.wait();
}

// Tries the real thing: true needs root, an executable setpriv and a runner that exits with 0 for
// --help as that user.
bool can_run_as_nobody() {
    if (::geteuid() != 0 || ::access(SETPRIV, X_OK) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        const std::string uid = "--reuid=" + std::to_string(NOBODY_ID);
        const std::string gid = "--regid=" + std::to_string(NOBODY_ID);
        // The runner itself must be reachable for that user, not only setpriv.
        ::execl(SETPRIV, SETPRIV, uid.c_str(), gid.c_str(), "--clear-groups", "--",
                TESSIVAR_CLI_PATH, "--help", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

// "a\n\nb\n" gives "a", "" and "b": empty lines are kept, a final newline adds none, and an
// unterminated last line still counts.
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

}  // namespace tessivar::faults
