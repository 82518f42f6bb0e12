// The real tessivar.exe under Wine, on a desktop of its own, used as a person uses it: the window
// opens with its entries showing their values, Start backs a small tree up through the Windows
// stand-in converter installed where Adobe's installer puts it, the results reach the table, and
// closing during the job asks first. Then the installer: a silent install for the user, the
// installed window, a silent uninstall that leaves the user's files alone. Screenshots are kept in
// the build folder for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_process.h"
#include "desktop_session.h"
#include "support/test_support.h"
#include "wine_prefix.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tessivar::testing;

namespace {

const std::string WINDOW_CLASS = "tessivar.exe";
const fs::path SCREENSHOTS = WINDOW_SCREENSHOT_DIR;
constexpr Rgb ACCENT{0xff, 0x88, 0x00};         // Start's colour (and Dark / Light's)
constexpr Rgb CONVERTED_ROW{0xe6, 0xff, 0xf0};  // the results table's "converted" tag
constexpr Rgb COPIED_ROW{0xe8, 0xf8, 0xff};     // and its "copied" tag
constexpr Rgb WHITE{0xff, 0xff, 0xff};          // a text entry's field

// The Wine user's own folder (C:\users\<name>).
fs::path wine_user_folder() {
    for (const auto& entry : fs::directory_iterator(wine_prefix() / "drive_c" / "users")) {
        const std::string name = entry.path().filename().string();
        if (name != "Public" && name != "Default" && entry.is_directory()) return entry.path();
    }
    return {};
}

// Whether Wine's heap checking (WINEDEBUG=warn+heap) reported a fault of the program.
bool heap_fault_reported(const std::string& err) {
    return err.find(":warn:heap") != std::string::npos ||
           err.find(":err:heap") != std::string::npos;
}

// The one tessivar.exe window once it is on the screen.
std::optional<std::string> wait_for_window(std::chrono::milliseconds timeout) {
    std::optional<std::string> found;
    wait_until(
        [&] {
            const auto windows = visible_windows(WINDOW_CLASS);
            if (windows.size() == 1) found = windows.front();
            return found.has_value();
        },
        timeout);
    return found;
}

// The path entries are the panel's first white fields, top to bottom: the source, the destination,
// the second copy (empty here) and the converter; a long path fills its field, leaving a row of
// text about half white. Where Wine puts another font in the place of the window's behind Qt's
// back, entry text lands outside its field and a filled entry looks like an empty one; the caret
// alone is narrower than any text.
void expect_source_entry_shows_its_text(const Box& window) {
    const Box panel{window.x, window.y, window.width / 3, window.height};
    std::vector<Box> fields;
    Screenshot screen;
    const bool drawn = wait_until(
        [&] {
            screen = Screenshot::take();
            fields = screen.blocks_of(WHITE, panel, 60);
            return fields.size() >= 3;
        },
        30s);
    ASSERT_TRUE(drawn) << "the path entries are not to be found in the control panel";
    const Box& source = fields[0];
    const Box& second_copy = fields[2];
    ASSERT_EQ(source.width, second_copy.width);
    ASSERT_EQ(source.height, second_copy.height);
    const auto text = screen.difference(source, second_copy);
    ASSERT_TRUE(text) << "the source entry looks empty";
    EXPECT_GT(text->width, 20) << "only the caret differs: the source entry shows no text";
}

class WindowOnWine : public ::testing::Test {
protected:
    void SetUp() override {
        if (wine_prefix().empty() || std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs the Wine desktop of wine-desktop.sh (WINEPREFIX, DISPLAY)";
    }

    // Where Adobe's installer puts the converter: the window finds it with `adobe` empty.
    static void install_converter() {
        const fs::path installed = wine_prefix() / "drive_c" / "Program Files" / "Adobe" /
                                   "Adobe DNG Converter" / "Adobe DNG Converter.exe";
        fs::create_directories(installed.parent_path());
        fs::copy_file(WINDOW_FAKE_CONVERTER, installed, fs::copy_options::overwrite_existing);
    }
};

TEST_F(WindowOnWine, AJobStartedFromTheWindowBacksTheTreeUpAndClosingAsksFirst) {
    install_converter();
    TempDir temp;
    const fs::path source = temp / "Foto";
    const fs::path dest = temp / "Backup";
    fs::create_directories(dest);
    write_file(source / "2024" / "IMG_0001.CR2", "raw one");
    write_file(source / "2024" / "IMG_0002.CR2", "raw two");
    write_file(source / "2024" / "IMG_0002.jpg", "jpeg two");
    write_file(source / "Viaggio" / "DSC_0003.NEF", "raw three");
    const fs::path work = temp / "work";
    tessivar::ConfigRecord settings;
    settings["source"] = on_drive_z(source);
    settings["dest"] = on_drive_z(dest);
    settings["workers"] = 2;
    write_file(work / "config.json", settings.dump(2));

    // Each conversion takes a while, so that the job still runs when the window is closed.
    CliProcess window(work, {}, {{"FAKE_DNG_SLEEP_MS", "2500"}}, false,
                      {"wine", (fs::path(WINDOW_PROGRAM_FOLDER) / "tessivar.exe").string()});
    const auto main_window = wait_for_window(90s);
    ASSERT_TRUE(main_window) << "no tessivar.exe window appeared";
    const auto box = window_box(*main_window);
    ASSERT_TRUE(box);
    const auto screen = Screenshot::take(SCREENSHOTS / "window-opened.png");
    EXPECT_LE(box->y + box->height, screen.height()) << "the window runs off the screen";
    EXPECT_LE(box->x + box->width, screen.width()) << "the window runs off the screen";
    expect_source_entry_shows_its_text(*box);

    // Start is the accent-coloured button of the control panel, on the window's left; on a small
    // screen the panel is scrolled to it with the wheel, as a person would.
    const Box panel{box->x, box->y, box->width / 3, box->height};
    auto accents = screen.blocks_of(ACCENT, panel, 40);
    for (int turn = 0; accents.empty() && turn < 4; ++turn) {
        scroll_down_at(panel.centre_x(), panel.centre_y(), 5);
        accents = Screenshot::take().blocks_of(ACCENT, panel, 40);
    }
    ASSERT_EQ(accents.size(), 1u) << "Start is not to be found in the control panel";
    Screenshot::take(SCREENSHOTS / "window-start-in-view.png");
    click_at(accents.front().centre_x(), accents.front().centre_y());

    // Closing while the job runs asks Pause's question; No keeps the window and the job.
    ASSERT_TRUE(wait_until([&] { return fs::exists(work / "tessivar_state.db"); }, 30s));
    press_keys(*main_window, "alt+F4");
    ASSERT_TRUE(wait_until([&] { return visible_windows(WINDOW_CLASS).size() == 2; }, 20s))
        << "closing during a job asked nothing";
    Screenshot::take(SCREENSHOTS / "closing-asks.png");
    const auto question = visible_windows(WINDOW_CLASS);
    press_keys(question.back() == *main_window ? question.front() : question.back(), "Escape");
    ASSERT_TRUE(wait_until([&] { return visible_windows(WINDOW_CLASS).size() == 1; }, 20s));

    const std::vector<fs::path> outputs = {
        dest / "2024" / "IMG_0001.dng", dest / "2024" / "IMG_0002.dng",
        dest / "2024" / "IMG_0002.jpg", dest / "Viaggio" / "DSC_0003.dng"};
    ASSERT_TRUE(wait_until(
        [&] {
            return std::all_of(outputs.begin(), outputs.end(),
                               [](const fs::path& output) { return fs::exists(output); });
        },
        120s))
        << "the job did not back every file up";
    EXPECT_EQ(read_file(dest / "2024" / "IMG_0002.jpg"), "jpeg two");

    // The table is refreshed once a second: the three converted rows and the copied one show
    // there, each in its tag's colour (rows of one tag side by side make one block).
    const Box table{box->x + box->width / 3, box->y, box->width * 2 / 3, box->height};
    EXPECT_TRUE(wait_until(
        [&] {
            const auto shot = Screenshot::take();
            const auto copied = shot.blocks_of(COPIED_ROW, table, 100);
            int converted_height = 0;
            for (const Box& block : shot.blocks_of(CONVERTED_ROW, table, 100))
                converted_height += block.height;
            return copied.size() == 1 && converted_height >= 3 * copied.front().height - 3;
        },
        30s))
        << "the results did not reach the table";
    Screenshot::take(SCREENSHOTS / "job-done.png");

    // With no job running the window closes at once.
    ASSERT_TRUE(wait_until(
        [&] { return read_file(work / "config.json").find("\"lang\"") != std::string::npos; }, 5s));
    press_keys(*main_window, "alt+F4");
    const CliRun ended = window.wait();
    EXPECT_EQ(ended.exit_status, 0);
    EXPECT_FALSE(heap_fault_reported(ended.err)) << ended.err;
}

// Wine as it comes, with none of Windows's interface fonts and none mapped, as on a trimmed
// Windows: the window draws in families that are installed, and its entries show their values.
TEST_F(WindowOnWine, WithoutWindowsFontsTheEntriesStillShowTheirValues) {
    TempDir temp;
    const std::string prefix = "WINEPREFIX=" + (temp / "prefix").string();
    ASSERT_TRUE(run_command({"env", prefix, "WINEDEBUG=-all", "wine", "wineboot", "--init"}))
        << "no fresh Wine prefix";
    const fs::path source = temp / "Foto";
    fs::create_directories(source);
    const fs::path work = temp / "work";
    tessivar::ConfigRecord settings;
    settings["source"] = on_drive_z(source);
    settings["dest"] = on_drive_z(temp / "Backup");
    write_file(work / "config.json", settings.dump(2));
    {
        CliProcess window(work, {}, {{"WINEPREFIX", (temp / "prefix").string()}}, false,
                          {"wine", (fs::path(WINDOW_PROGRAM_FOLDER) / "tessivar.exe").string()});
        const auto main_window = wait_for_window(90s);
        ASSERT_TRUE(main_window) << "no tessivar.exe window appeared";
        const auto box = window_box(*main_window);
        ASSERT_TRUE(box);
        expect_source_entry_shows_its_text(*box);
        Screenshot::take(SCREENSHOTS / "window-without-windows-fonts.png");
        press_keys(*main_window, "alt+F4");
        EXPECT_EQ(window.wait().exit_status, 0);
    }
    // The prefix's own server, which would otherwise outlive its folder for a while.
    run_command({"env", prefix, "wineserver", "-k"});
    run_command({"env", prefix, "wineserver", "-w"});
}

TEST_F(WindowOnWine, TheInstallerInstallsForTheUserAndUninstallingLeavesTheirFilesAlone) {
    const fs::path user = wine_user_folder();
    ASSERT_FALSE(user.empty());
    const fs::path installed = user / "AppData" / "Local" / "Programs" / "Tessivar";
    const fs::path shortcut = user / "AppData" / "Roaming" / "Microsoft" / "Windows" /
                              "Start Menu" / "Programs" / "Tessivar.lnk";
    const fs::path settings = user / "AppData" / "Roaming" / "Tessivar";
    const std::string uninstall_key =
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessivar";

    ASSERT_TRUE(run_command({"wine", WINDOW_SETUP_EXE, "/S"})) << "the silent install failed";
    for (const char* file : {"tessivar.exe", "tessivar-cli.exe", "Qt6Core.dll", "Qt6Widgets.dll",
                             "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll",
                             "libstdc++-6.dll", "translations/qtbase_it.qm", "Uninstall.exe"})
        EXPECT_TRUE(fs::exists(installed / file)) << file;
    EXPECT_TRUE(fs::exists(shortcut));
    const auto entry = run_command({"wine", "reg", "query", uninstall_key, "/v", "DisplayName"});
    ASSERT_TRUE(entry) << "no entry under Windows' installed apps";
    EXPECT_NE(entry->find("Tessivar"), std::string::npos);

    // Started as the Start-menu entry starts it, the window keeps its settings in %APPDATA%.
    fs::remove_all(settings);
    {
        TempDir elsewhere;
        CliProcess window(elsewhere.path(), {"--from-menu"}, {}, false,
                          {"wine", (installed / "tessivar.exe").string()});
        const auto main_window = wait_for_window(90s);
        ASSERT_TRUE(main_window) << "the installed tessivar.exe showed no window";
        Screenshot::take(SCREENSHOTS / "installed-window.png");
        EXPECT_TRUE(fs::exists(settings / "config.json"));
        press_keys(*main_window, "alt+F4");
        const CliRun ended = window.wait();
        EXPECT_EQ(ended.exit_status, 0);
        EXPECT_FALSE(heap_fault_reported(ended.err)) << ended.err;
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
    write_file(installed / "my notes.txt", "a file of the user's");

    // The uninstaller runs from a copy of itself, and is done when it has removed itself.
    ASSERT_TRUE(run_command({"wine", (installed / "Uninstall.exe").string(), "/S"}));
    ASSERT_TRUE(wait_until([&] { return !fs::exists(installed / "Uninstall.exe"); }, 60s));
    EXPECT_FALSE(fs::exists(installed / "tessivar.exe"));
    EXPECT_FALSE(fs::exists(installed / "platforms"));
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_FALSE(run_command({"wine", "reg", "query", uninstall_key}));
    EXPECT_EQ(read_file(installed / "my notes.txt"), "a file of the user's");
    EXPECT_TRUE(fs::exists(settings / "config.json"));
    fs::remove_all(installed);
}

}  // namespace
