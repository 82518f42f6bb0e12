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

// A byte count with one decimal in decimal units: "512 B", "2.0 kB", "8.4 MB", "3.4 GB".
std::string format_bytes(double bytes);

// The file counter, its rate and the time left, measured from the first count it is given.
class ProgressBar {
public:
    void update(std::int64_t processed, std::int64_t total, ProgressClock::time_point now);
    // Once given, the bytes done and in all set the bar, the rate and the time left.
    void update_bytes(std::int64_t done, std::int64_t total);
    // The run ends by this many seconds after the first count, so the time left never says more.
    void set_time_limit(double seconds) { time_limit_ = seconds; }
    bool started() const { return start_.has_value(); }

    // One line of at most `width` characters: a bar, the counter, files (or bytes) per second
    // and the time left; the bar is left out when the line is too narrow for it.
    std::string render(ProgressClock::time_point now, std::size_t width) const;

private:
    std::string render_bytes(double elapsed) const;

    std::optional<double> time_limit_;
    std::int64_t bytes_done_ = 0;
    std::int64_t bytes_total_ = 0;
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
    void update_bytes(std::int64_t done, std::int64_t total);
    void set_time_limit(double seconds) { bar_.set_time_limit(seconds); }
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
