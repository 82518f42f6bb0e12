#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tessivar::cli {

using ProgressClock = std::chrono::steady_clock;

// "0:07", "12:05", "1:02:03".
std::string format_clock(double seconds);

// The file counter, its rate and the time left, measured from the first count it is given.
class ProgressBar {
public:
    void update(std::int64_t processed, std::int64_t total, ProgressClock::time_point now);
    bool started() const { return start_.has_value(); }

    // One line of at most `width` characters: a bar, the counter, files per second and the time
    // left; the bar is left out when the line is too narrow for it.
    std::string render(ProgressClock::time_point now, std::size_t width) const;

private:
    std::optional<ProgressClock::time_point> start_;
    ProgressClock::time_point last_update_{};
    std::int64_t processed_ = 0;
    std::int64_t total_ = 0;
};

// Keeps a ProgressBar redrawn in place on one line of a terminal; does nothing when the file
// descriptor is not a terminal, so logs and pipes never see it.
class TerminalProgress {
public:
    explicit TerminalProgress(int fd);

    bool enabled() const { return enabled_; }
    void update(std::int64_t processed, std::int64_t total);
    // Redraws when the counter changed a while ago, or the time left is due for a refresh.
    void redraw_if_due();
    // Removes the line, before other output goes to the same terminal.
    void clear();
    // Draws the last state and ends the line.
    void finish();

private:
    void draw(ProgressClock::time_point now);

    int fd_;
    bool enabled_;
    bool changed_ = false;
    bool shown_ = false;
    ProgressBar bar_;
    ProgressClock::time_point last_draw_{};
};

}  // namespace tessivar::cli
