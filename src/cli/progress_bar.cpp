/*
 * Works out the text of a progress line and keeps it drawn on one terminal row. Counts are stored
 * as they arrive; rates and the time left are computed only when rendering, from the time since
 * the first file count. On the terminal side, updates merely mark a change, and redraw_if_due
 * limits how often the row is written. Without a terminal the updates are dropped, so the bar
 * never starts and nothing is drawn.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "cli/console.h"
#include "cli/event_format.h"

namespace tessivar::cli {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMinBarWidth = 10;
constexpr auto kRedrawAfterChange = 100ms;
constexpr auto kRedrawAnyway = 1s;

std::string two_digits(long long value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const std::int64_t written = write_some(fd, text);
        if (written <= 0) return;  // a progress bar is not worth retrying for
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// `width` must be at least 2 for the brackets; render asks for kMinBarWidth or more. For 30 of 120
// at width 10, the share is 0.25 and 2 of the 8 inner places are filled: "[##------]". The clamp
// keeps `filled` within `inner`, so the subtraction cannot wrap around.
std::string bar_of(std::int64_t processed, std::int64_t total, std::size_t width) {
    const std::size_t inner = width - 2;
    const double share = total > 0 ? std::clamp(double(processed) / double(total), 0.0, 1.0) : 0.0;
    const auto filled = static_cast<std::size_t>(share * double(inner));
    return "[" + std::string(filled, '#') + std::string(inner - filled, '-') + "]";
}

}  // namespace

std::string format_clock(double seconds) {
    // Rounded before it is split, so 59.6 gives "1:00" and not "0:60".
    const auto whole = static_cast<long long>(std::max(0.0, std::round(seconds)));
    const long long hours = whole / 3600;
    const long long minutes = whole / 60 % 60;
    const std::string rest = two_digits(whole % 60);
    if (hours > 0) return std::to_string(hours) + ":" + two_digits(minutes) + ":" + rest;
    return std::to_string(minutes) + ":" + rest;
}

std::string format_bytes(double bytes) {
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
    if (bytes < 1000.0) return std::to_string(static_cast<long long>(std::max(0.0, bytes))) + " B";
    std::size_t unit = 0;
    bytes /= 1000.0;
    // 8400000 bytes arrive here as 8400 kB and leave as 8.4 MB. At TB the loop stops and the
    // number just grows.
    while (bytes >= 1000.0 && unit + 1 < std::size(kUnits)) {
        bytes /= 1000.0;
        ++unit;
    }
    return format_one_decimal(bytes) + " " + kUnits[unit];
}

void ProgressBar::update_bytes(std::int64_t done, std::int64_t total) {
    bytes_done_ = done;
    bytes_total_ = total;
}

std::string ProgressBar::render_bytes(double elapsed) const {
    const double rate = elapsed > 0.0 ? double(bytes_done_) / elapsed : 0.0;
    std::string text = std::to_string(processed_) + "/" + std::to_string(total_) + " files  " +
                       format_bytes(double(bytes_done_)) + "/" +
                       format_bytes(double(bytes_total_)) + "  ";
    if (rate <= 0.0) return text + "-- B/s  ETA --:--";
    double left = double(std::max<std::int64_t>(bytes_total_ - bytes_done_, 0)) / rate;
    // With a limit of 60 s and 45 s gone, at most 15 s are shown, whatever the rate says.
    if (time_limit_) left = std::min(left, std::max(0.0, *time_limit_ - elapsed));
    return text + format_bytes(rate) + "/s  ETA " + format_clock(left);
}

void ProgressBar::update(std::int64_t processed, std::int64_t total,
                         ProgressClock::time_point now) {
    // Only the first file count starts the clock. Bytes alone do not, so no line is drawn before a
    // count has come.
    if (!start_) start_ = now;
    last_update_ = now;
    processed_ = processed;
    total_ = total;
}

std::string ProgressBar::render(ProgressClock::time_point now, std::size_t width) const {
    // A finished count keeps the rate it finished with.
    const auto until = (total_ > 0 && processed_ >= total_) ? last_update_ : now;
    const double elapsed = start_ ? std::chrono::duration<double>(until - *start_).count() : 0.0;
    const double rate = (elapsed > 0.0) ? double(processed_) / elapsed : 0.0;

    std::string text = std::to_string(processed_) + "/" + std::to_string(total_) + " files  ";
    if (bytes_total_ > 0) {
        text = render_bytes(elapsed);
    } else if (rate > 0.0) {
        // 50 of 200 files in 10 s make 5 files/s, so the 150 left show as 0:30.
        const double left = double(std::max<std::int64_t>(total_ - processed_, 0)) / rate;
        text += format_one_decimal(rate) + " files/s  ETA " + format_clock(left);
    } else {
        text += "-- files/s  ETA --:--";
    }

    // The 1 is the space between bar and text: 40 characters of text need a width of 51 to get a
    // bar.
    if (text.size() + 1 + kMinBarWidth <= width) {
        const bool by_bytes = bytes_total_ > 0;
        text = bar_of(by_bytes ? bytes_done_ : processed_, by_bytes ? bytes_total_ : total_,
                      width - text.size() - 1) +
               " " + text;
    }
    if (text.size() > width) text.resize(width);
    return text;
}

TerminalProgress::TerminalProgress(int fd) : fd_(fd), enabled_(is_terminal(fd)) {}

void TerminalProgress::update(std::int64_t processed, std::int64_t total) {
    if (!enabled_) return;
    bar_.update(processed, total, ProgressClock::now());
    changed_ = true;
}

void TerminalProgress::update_bytes(std::int64_t done, std::int64_t total) {
    if (!enabled_) return;
    bar_.update_bytes(done, total);
    changed_ = true;
}

void TerminalProgress::redraw_if_due() {
    if (!enabled_ || !bar_.started()) return;
    const auto now = ProgressClock::now();
    const auto since = now - last_draw_;
    // Changes are drawn at most every 100 ms. Without one the line is still redrawn once a second,
    // because the time left depends on the clock.
    if ((changed_ && since >= kRedrawAfterChange) || since >= kRedrawAnyway) draw(now);
}

void TerminalProgress::clear() {
    if (!shown_) return;
    write_all(fd_, "\r\x1b[K");
    shown_ = false;
    // Whatever is printed next leaves the bar off screen until the next redraw.
    last_draw_ = {};
}

// Draws whatever the redraw intervals say, so the last counts are shown. With `shown_` false, a
// later clear leaves the finished line alone.
void TerminalProgress::finish() {
    if (!enabled_ || !bar_.started()) return;
    draw(ProgressClock::now());
    write_all(fd_, "\n");
    shown_ = false;
}

void TerminalProgress::draw(ProgressClock::time_point now) {
    // One column less than the terminal so the line never wraps.
    const std::size_t width = std::max<std::size_t>(terminal_columns(fd_), 2) - 1;
    // The text overwrites the old line in place, and the erase sequence after it removes the tail
    // of a longer one.
    write_all(fd_, "\r" + bar_.render(now, width) + "\x1b[K");
    shown_ = true;
    changed_ = false;
    last_draw_ = now;
}

}  // namespace tessivar::cli
