/*
 * Operates and observes an X11 desktop from a test by running the xdotool and ImageMagick `import`
 * command-line tools, all through run_command. A Screenshot copies the screen's pixels into memory
 * once, and its searches work on that copy, so seeing a later state takes a new one. Window ids
 * travel as the text xdotool printed and are handed back to it unchanged. Clicks and keys report
 * no failure, so a caller has to look for their effect, for example with wait_until.
 */
#include "desktop_session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

// POSIX leaves this declaration to the program. Passing it on gives the tools the test's own
// environment, including DISPLAY.
extern char** environ;

namespace fs = std::filesystem;

namespace tessivar::testing {

// Gives the command's standard output, or nothing when it cannot start, is killed by a signal or
// exits with a non-zero status. `args` must not be empty, as its first element is the program.
std::optional<std::string> run_command(const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in order: the write end must become standard output before
    // the original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read() would never report the end
    // of the output.
    close(pipe_fds[1]);
    std::string out;
    if (spawned == 0) {
        std::array<char, 4096> buffer;
        ssize_t got = 0;
        // The pipe is emptied before waitpid, because a child with more output than the pipe holds
        // would block and never exit.
        while ((got = read(pipe_fds[0], buffer.data(), buffer.size())) > 0)
            out.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(pipe_fds[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

Screenshot Screenshot::take(const std::optional<fs::path>& keep_as) {
    TempDir temp;
    const fs::path raw = temp / "screen.rgb";
    Screenshot shot;
    const auto size = run_command({"xdotool", "getdisplaygeometry"});
    if (!size) return shot;
    std::istringstream(*size) >> shot.width_ >> shot.height_;
    // Raw RGB has no header, so a 1920 by 1080 screen must give exactly 6220800 bytes. Any other
    // size is discarded below as a failed capture.
    run_command({"import", "-silent", "-window", "root", "-depth", "8", "rgb:" + raw.string()});
    std::ifstream in(raw, std::ios::binary);
    shot.rgb_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (shot.rgb_.size() != static_cast<std::size_t>(shot.width_ * shot.height_ * 3)) {
        shot.rgb_.clear();
        shot.width_ = shot.height_ = 0;
    }
    if (keep_as) {
        fs::create_directories(keep_as->parent_path());
        run_command({"import", "-silent", "-window", "root", keep_as->string()});
    }
    return shot;
}

// Pixels lie row by row, three bytes each: at width 100, (5, 2) starts at byte 615. Nothing is
// range-checked, so callers clip first.
Rgb Screenshot::at(int x, int y) const {
    const auto i = static_cast<std::size_t>((y * width_ + x) * 3);
    return {rgb_[i], rgb_[i + 1], rgb_[i + 2]};
}

int Screenshot::count(Rgb colour, const Box& area) const {
    int found = 0;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, height_); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, width_); ++x)
            found += at(x, y) == colour ? 1 : 0;
    return found;
}

// Groups consecutive rows having at least `min_width` matching pixels, adjacent or not. Blocks
// side by side on the same rows therefore merge into one. `min_width` must be at least 1.
std::vector<Box> Screenshot::blocks_of(Rgb colour, const Box& area, int min_width) const {
    std::vector<Box> blocks;
    bool inside = false;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, height_); ++y) {
        int first = -1, last = -1, hits = 0;
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, width_); ++x) {
            if (!(at(x, y) == colour)) continue;
            if (first < 0) first = x;
            last = x;
            ++hits;
        }
        if (hits < min_width) {
            inside = false;
            continue;
        }
        if (!inside) blocks.push_back({first, y, last - first + 1, 0});
        Box& block = blocks.back();
        // Taken before `x` moves, since the width counts from the old `x`: a block at 10 of width
        // 5 meeting pixels 8 to 20 becomes 8 with width 13.
        const int right = std::max(block.x + block.width, last + 1);
        block.x = std::min(block.x, first);
        block.width = right - block.x;
        block.height = y - block.y + 1;
        inside = true;
    }
    return blocks;
}

// Lays both areas corner on corner over their common size and returns the smallest box around the
// differing pixels, in screen coordinates within `a`.
std::optional<Box> Screenshot::difference(const Box& a, const Box& b) const {
    const int width = std::min(a.width, b.width);
    const int height = std::min(a.height, b.height);
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int ax = a.x + x, ay = a.y + y, bx = b.x + x, by = b.y + y;
            // Pixels off the screen count as equal, and testing that first keeps at() within its
            // data.
            if (std::min({ax, ay, bx, by}) < 0 || std::max(ax, bx) >= width_ ||
                std::max(ay, by) >= height_ || at(ax, ay) == at(bx, by))
                continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    return Box{a.x + left, a.y + top, right - left + 1, bottom - top + 1};
}

std::vector<std::string> visible_windows(const std::string& class_pattern) {
    const auto out =
        run_command({"xdotool", "search", "--onlyvisible", "--classname", class_pattern});
    std::vector<std::string> windows;
    // A failed search and one without matches both give an empty list.
    std::istringstream lines(out.value_or(""));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) windows.push_back(line);
    return windows;
}

std::optional<Box> window_box(const std::string& window) {
    const auto out = run_command({"xdotool", "getwindowgeometry", "--shell", window});
    if (!out) return std::nullopt;
    Box box;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        const int value = std::stoi(line.substr(equals + 1));
        if (name == "X") box.x = value;
        if (name == "Y") box.y = value;
        if (name == "WIDTH") box.width = value;
        if (name == "HEIGHT") box.height = value;
    }
    return box;
}

void click_at(int x, int y) {
    run_command(
        {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

void scroll_down_at(int x, int y, int notches) {
    // X11 reports a downward wheel notch as a click of button 5.
    run_command({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                 "--repeat", std::to_string(notches), "--delay", "50", "5"});
}

void press_keys(const std::string& window, const std::string& keys) {
    // Focus comes first because the keys go to whichever window has it.
    run_command({"xdotool", "windowfocus", window});
    run_command({"xdotool", "key", "--clearmodifiers", keys});
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

}  // namespace tessivar::testing
