#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#else
#include <spawn.h>
#endif

#include "engine/process/child_process.h"
#include "engine/process/output_text.h"
#include "engine/process/process_wait.h"
#include "engine/util/system_error_text.h"

extern char** environ;

namespace tessivar {

namespace {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() { close(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

// A pipe whose ends are closed in the child at its exec: it gets its own copies as 1 and 2.
Pipe make_pipe(const std::string& program) {
    int ends[2];
#ifdef __linux__
    if (::pipe2(ends, O_CLOEXEC) != 0) throw os_error(errno, program);
#else
    if (::pipe(ends) != 0) throw os_error(errno, program);
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
#endif
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

struct ChildStreams {
    FileDescriptor input;  // the null device
    Pipe output;
    Pipe errors;
};

#ifdef __linux__

// What the child needs between its start and its exec. It shares the parent's memory until the
// exec, so it only makes system calls and writes `error` back.
struct ChildStart {
    const char* program;
    char* const* argv;
    std::array<int, 3> streams;
    pid_t parent;
    sigset_t mask;
    int error;
};

int start_child(void* data) {
    auto* start = static_cast<ChildStart*>(data);
    // A handler of the parent's would run on the parent's memory: every caught signal takes its
    // default action again, as across an exec.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) != 0) continue;
        if (action.sa_handler == SIG_IGN || action.sa_handler == SIG_DFL) continue;
        struct sigaction reset {};
        reset.sa_handler = SIG_DFL;
        ::sigaction(signal, &reset, nullptr);
    }
    // Its own process group: a Ctrl-C in the terminal stops the job (which lets the files in
    // process finish), not the children themselves, and a hung child is ended together with
    // every process it started.
    ::setpgid(0, 0);
    // Killed when the thread that starts it ends, which waits for it: so when the runner or the
    // window dies, even by SIGKILL. A parent that died before this took effect is seen in the
    // parent process id.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != start->parent) ::_exit(127);
    for (int target = 0; target < 3; ++target) {
        const int fd = start->streams[static_cast<std::size_t>(target)];
        const int done = fd == target ? ::fcntl(fd, F_SETFD, 0) : ::dup2(fd, target);
        if (done < 0) {
            start->error = errno;
            ::_exit(127);
        }
    }
    ::sigprocmask(SIG_SETMASK, &start->mask, nullptr);
    ::execve(start->program, start->argv, environ);
    start->error = errno;
    ::_exit(127);
}

// Started the way posix_spawn starts a program (the parent waits, sharing its memory, until the
// child's exec), with the death signal that posix_spawn cannot set.
pid_t spawn(const std::string& program, char* const* argv, const ChildStreams& streams) {
    ChildStart start{program.c_str(),
                     argv,
                     {streams.input.get(), streams.output.write.get(), streams.errors.write.get()},
                     ::getpid(),
                     {},
                     0};
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &start.mask);
    alignas(64) std::array<char, 32 * 1024> stack;
    const pid_t pid =
        ::clone(start_child, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int clone_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &start.mask, nullptr);
    if (pid < 0) throw os_error(clone_error, program);
    if (start.error != 0) {
        ::waitpid(pid, nullptr, 0);
        throw os_error(start.error, program);
    }
    return pid;
}

#else

pid_t spawn(const std::string& program, char* const* argv, const ChildStreams& streams) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, streams.input.get(), 0);
    ::posix_spawn_file_actions_adddup2(&actions, streams.output.write.get(), 1);
    ::posix_spawn_file_actions_adddup2(&actions, streams.errors.write.get(), 2);
    // Its own process group, so that a Ctrl-C reaches the job and not the child, and a hung
    // child is ended with everything it started.
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
    // macOS: the child keeps only the three descriptors above. A pipe another thread has just
    // made for its own child, not yet marked close-on-exec (there is no pipe2), cannot leak into
    // this one and keep that pipe open after its child ended.
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    ::posix_spawnattr_setflags(&attributes, flags);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    // Unqualified: macOS makes sigfillset and sigemptyset macros.
    sigset_t signals;
    sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes, &signals);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw os_error(error, program);
    return pid;
}

#endif

// A started child: its outputs as they come, and its exit status once it has ended.
class RunningChild {
public:
    RunningChild(pid_t pid, FileDescriptor output, FileDescriptor errors)
        : pid_(pid), output_(std::move(output)), errors_(std::move(errors)) {
#if defined(__linux__) && defined(SYS_pidfd_open)
        // Readable once the child has ended. Without it, its end is looked for every few ms.
        end_ = FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    ~RunningChild() {
        // Only on a failure of this thread: the child goes, and is not left a zombie.
        if (!status_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const {
        return pid_;
    }

    // Reads both outputs as they come, for at most `slice`; whether the child has ended.
    bool wait_for_end(std::chrono::milliseconds slice) {
        const auto deadline = ProcessClock::now() + slice;
        while (!status_) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - ProcessClock::now());
            if (left.count() <= 0) return false;
            const bool ended = poll_once(end_.is_open() ? left : std::min(left, ENDED_POLL));
            if ((ended || !end_.is_open()) && reap()) break;
        }
        return true;
    }

    // Whatever the outputs still hold once the child has ended. A process it started may hold
    // the pipes open: what is there now is all there is.
    void read_what_is_left() {
        while ((output_.is_open() || errors_.is_open()) &&
               poll_once(std::chrono::milliseconds(0), true)) {
        }
    }

    ProcessRun finished_run(ProcessEnd ended) {
        ProcessRun run;
        run.ended = ended;
        run.exit_code = WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
        run.stdout_text = utf8_with_replacements(output_bytes_);
        run.stderr_text = utf8_with_replacements(error_bytes_);
        return run;
    }

private:
    static constexpr std::chrono::milliseconds ENDED_POLL{5};

    // One poll of the outputs (and of the child's end); reads what came. Returns whether the
    // child's end was seen, or with `any_read`, whether anything was read.
    bool poll_once(std::chrono::milliseconds timeout, bool any_read = false) {
        std::array<pollfd, 3> fds{};
        std::array<FileDescriptor*, 2> sources{};
        std::array<std::string*, 2> sinks{};
        nfds_t count = 0;
        for (auto [fd, sink] :
             {std::pair{&output_, &output_bytes_}, std::pair{&errors_, &error_bytes_}}) {
            if (!fd->is_open()) continue;
            sources[count] = fd;
            sinks[count] = sink;
            fds[count++] = {fd->get(), POLLIN, 0};
        }
        const nfds_t pipes = count;
        if (end_.is_open()) fds[count++] = {end_.get(), POLLIN, 0};
        const int ready = ::poll(fds.data(), count, static_cast<int>(timeout.count()));
        if (ready <= 0) return false;
        bool read_any = false;
        for (nfds_t i = 0; i < pipes; ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
                read_any = true;
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                sources[i]->close();
                read_any = true;
            }
        }
        if (any_read) return read_any;
        return pipes < count && fds[pipes].revents != 0;
    }

    bool reap() {
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(pid_, &status, WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done == 0) return false;
        // ECHILD: reaped by someone else's wait for any child; no status is left to read.
        status_ = done == pid_ ? status : -1;
        return true;
    }

    pid_t pid_;
    FileDescriptor output_;
    FileDescriptor errors_;
    FileDescriptor end_;
    std::string output_bytes_;
    std::string error_bytes_;
    std::optional<int> status_;
};

// Ends the child with everything it started: SIGTERM to its process group, then SIGKILL to
// whatever of the group is left after `term_grace`.
void end_process_group(RunningChild& child, std::chrono::milliseconds term_grace) {
    ::kill(-child.pid(), SIGTERM);
    child.wait_for_end(term_grace);
    ::kill(-child.pid(), SIGKILL);
    while (!child.wait_for_end(std::chrono::milliseconds(1000))) {
    }
}

}  // namespace

ProcessRun run_process(const std::string& program, const std::vector<std::string>& arguments,
                       const ProcessLimits& limits, const std::function<void()>& while_running) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    ChildStreams streams{FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC)),
                         make_pipe(program), make_pipe(program)};
    if (!streams.input.is_open()) throw os_error(errno, "/dev/null");
    const pid_t pid = spawn(program, argv.data(), streams);
    RunningChild child(pid, std::move(streams.output.read), std::move(streams.errors.read));
    streams = {};
    const auto started = ProcessClock::now();
    if (while_running) while_running();

    const ProcessEnd ended = wait_within_limits(
        limits, started,
        [&child](std::chrono::milliseconds slice) { return child.wait_for_end(slice); });
    if (ended != ProcessEnd::Exited) end_process_group(child, limits.term_grace);
    child.read_what_is_left();
    return child.finished_run(ended);
}

}  // namespace tessivar
