#include "support/process_table.h"

#include <csignal>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tessivar::testing {

// Windows lists its processes otherwise: process_table_windows.cpp.
#ifndef _WIN32

namespace {

// A process may end between the listing and the read: its files then read as empty. (A stream
// would throw here, since libstdc++'s file buffer turns a failed read into an exception.)
std::string read_proc_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return got < 0 ? std::string() : text;
}

// A process that has ended but was not reaped yet (orphans wait for an init that may never
// reap them in a container) is no longer running.
bool is_zombie(const fs::path& proc_entry) {
    const std::string stat = read_proc_file(proc_entry / "stat");
    const auto name_end = stat.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= stat.size() ||
           stat[name_end + 2] == 'Z';
}

bool has_argument_with(const fs::path& proc_entry, const std::string& fragment) {
    const std::string cmdline = read_proc_file(proc_entry / "cmdline");
    std::size_t start = 0;
    while (start < cmdline.size()) {
        std::size_t end = cmdline.find('\0', start);
        if (end == std::string::npos) end = cmdline.size();
        if (cmdline.substr(start, end - start).find(fragment) != std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::vector<pid_t> processes_with_argument(const std::string& fragment) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (has_argument_with(entry.path(), fragment) && !is_zombie(entry.path())) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

ProcessSweep::~ProcessSweep() {
    for (const pid_t pid : processes_with_argument(fragment_))
        ::kill(pid, SIGKILL);
}

#endif

bool wait_for_processes_with_argument(const std::string& fragment, std::size_t count,
                                      std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (processes_with_argument(fragment).size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<pid_t> processes_left_with_argument(const std::string& fragment,
                                                std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<pid_t> left = processes_with_argument(fragment);
        if (left.empty() || std::chrono::steady_clock::now() >= deadline) return left;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace tessivar::testing
