#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessivar::testing {

// What a person does at the desktop the tests run on (DISPLAY), through xdotool and ImageMagick:
// find a window, look at the screen, click, press keys.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int centre_x() const { return x + width / 2; }
    int centre_y() const { return y + height / 2; }
};

class Screenshot {
public:
    // The whole screen as it is now; also kept as a PNG at `keep_as` when given.
    static Screenshot take(const std::optional<std::filesystem::path>& keep_as = std::nullopt);

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb at(int x, int y) const;
    // How many pixels inside `area` have exactly `colour`.
    int count(Rgb colour, const Box& area) const;
    // The bounding boxes of the separate runs of rows holding `colour` inside `area`, top to
    // bottom: each a block of rows in which at least `min_width` pixels have the colour.
    std::vector<Box> blocks_of(Rgb colour, const Box& area, int min_width) const;
    // Where the picture inside `a` differs from the one inside `b`, laid over each other at
    // their top left corners: the bounding box of the differing pixels, in `a`'s place on the
    // screen; nullopt when the two look the same.
    std::optional<Box> difference(const Box& a, const Box& b) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgb_;
};

// Runs a command with arguments, no shell, and returns what it printed; nullopt when it failed.
std::optional<std::string> run_command(const std::vector<std::string>& args);

// The visible windows whose class (Wine: the program's file name) matches `pattern`.
std::vector<std::string> visible_windows(const std::string& class_pattern);
std::optional<Box> window_box(const std::string& window);
void click_at(int x, int y);
// Turns the mouse wheel down `notches` times with the pointer at (x, y).
void scroll_down_at(int x, int y, int notches);
// Gives `window` the keyboard and presses `keys` (xdotool's names: "alt+F4", "Escape").
void press_keys(const std::string& window, const std::string& keys);

// Polls `done` every 200 ms until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace tessivar::testing
