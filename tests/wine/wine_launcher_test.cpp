/*
 * Checks how camera file paths and the converter program are prepared for running under Wine.
 * Plain tables cover which programs need Wine, which file names Windows accepts and where the
 * prefix lies. The fixture tests build a small directory tree with a fake prefix, then translate
 * Unix paths to drive-letter paths through maps given by hand or read from the prefix, and search
 * that prefix for an installed converter. They depend on process-wide state, namely the current
 * directory and environment variables, so each test sets what it needs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/convert/converter.h"
#include "engine/convert/wine_launcher.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// Only the final extension counts, whatever its case: "converter.exe.sh" ends in .sh and a
// directory called "exe" has no effect.
TEST(RunsThroughWine, WindowsProgramsByTheirExtensionInAnyCase) {
    const struct {
        const char* converter;
        bool through_wine;
    } cases[] = {
        {"/opt/dng/Adobe DNG Converter.exe", true},
        {"/opt/dng/CONVERTER.EXE", true},
        {"relative/Converter.Exe", true},
        {"/opt/dng/converter", false},
        {"/opt/dng/converter.exe.sh", false},
        {"/opt/dng/converter.ex", false},
        {"/opt/exe/converter", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runs_through_wine(c.converter), c.through_wine) << c.converter;
}

// Device names are refused on the whole stem, in any case and with any extension: "NUL.CR2" and
// "com1.nef" fail, while "console.CR2" and "COM10.CR2" merely begin like a device and pass. A
// leading dash, a quote mark or a non-ASCII letter is no obstacle.
TEST(WindowsCanName, RefusesWhatWindowsCannotOpen) {
    const struct {
        const char* name;
        bool can;
    } cases[] = {
        {"IMG 0001.CR2", true},
        {"città.NEF", true},
        {"it's.ARW", true},
        {"-dash.CR2", true},
        {"console.CR2", true},
        {"COM10.CR2", true},
        {"say \"cheese\".CR2", false},
        {"a:b.CR2", false},
        {"what?.CR2", false},
        {"a*b.CR2", false},
        {"a<b>.CR2", false},
        {"a|b.CR2", false},
        {"back\\slash.CR2", false},
        {"tab\t.CR2", false},
        {"ends.", false},
        {"ends ", false},
        {"NUL.CR2", false},
        {"con", false},
        {"com1.nef", false},
        {"LPT9.CR2", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows_can_name(c.name), c.can) << c.name;
}

class WinePaths : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "photos" / "2024");
        fs::create_directories(dir_ / "elsewhere" / "inner");
        // The link's target sits one level down in another branch, so "link/.." means "elsewhere"
        // when links are followed but "photos" when the text is merely shortened. The two answers
        // can thus be told apart.
        fs::create_directory_symlink(dir_ / "elsewhere" / "inner", dir_ / "photos" / "link");
        fs::create_directories(dir_ / "prefix" / "drive_c");
        previous_ = fs::current_path();
        // Relative paths in the tests are resolved from here, so "2024/a.CR2" means the file under
        // photos.
        fs::current_path(dir_ / "photos");
    }
    // Runs before the members are destroyed, so the process has left the tree by the time dir_
    // goes.
    void TearDown() override { fs::current_path(previous_); }

    std::string under(const std::string& rel) const { return (dir_ / rel).string(); }

    // The Windows form of the temporary folder itself through Z:.
    std::string z_of(const std::string& rel) const {
        // Only the root is made canonical, because canonical() fails on paths that don't exist and
        // most of the files named here are never created.
        std::string path = "Z:" + (fs::canonical(dir_.path()) / rel).string();
        for (auto& c : path)
            if (c == '/') c = '\\';
        return path;
    }

    TempDir dir_;
    fs::path previous_;
};

TEST_F(WinePaths, UnixPathsBecomeWindowsPathsThroughTheDeepestDrive) {
    // Both drives hold anything under drive_c, and the longer root must win, giving C:. Roots
    // match by whole components, so "drive_c_other" stays on Z:.
    const WinePathMap map({{'z', "/"}, {'c', fs::canonical(dir_ / "prefix" / "drive_c").string()}});
    const struct {
        std::string unix_path;
        std::string windows_path;
    } cases[] = {
        {under("photos/2024/IMG_0001.CR2"), z_of("photos/2024/IMG_0001.CR2")},
        {"2024/IMG 0001.CR2", z_of("photos/2024/IMG 0001.CR2")},
        {"./2024//città.NEF", z_of("photos/2024/città.NEF")},
        {"2024/-dash.CR2", z_of("photos/2024/-dash.CR2")},
        {"../photos/2024/it's.ARW", z_of("photos/2024/it's.ARW")},
        // ".." after a link leads to the parent of the link's target, as on the file system.
        {"link/../x.CR2", z_of("elsewhere/x.CR2")},
        {under("photos/2024/../new/x.CR2"), z_of("photos/new/x.CR2")},
        {under("prefix/drive_c/Program Files/Adobe/DNG.exe"), "C:\\Program Files\\Adobe\\DNG.exe"},
        {under("prefix/drive_c"), "C:\\"},
        {under("prefix/drive_c_other/x"), z_of("prefix/drive_c_other/x")},
        {"/", "Z:\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.windows_path(c.unix_path), c.windows_path) << c.unix_path;
}

TEST_F(WinePaths, NothingWhenNoDriveHoldsThePath) {
    const WinePathMap map({{'c', under("prefix/drive_c")}});
    EXPECT_EQ(map.windows_path(under("photos/x.CR2")), std::nullopt);
}

TEST_F(WinePaths, DrivesAreReadFromThePrefix) {
    fs::create_directories(dir_ / "prefix" / "dosdevices");
    // A relative link target is resolved from the directory holding the link, so this leads to
    // prefix/drive_c.
    fs::create_directory_symlink("../drive_c", dir_ / "prefix" / "dosdevices" / "c:");
    fs::create_directory_symlink(dir_ / "photos", dir_ / "prefix" / "dosdevices" / "p:");
    fs::create_symlink("/dev/null", dir_ / "prefix" / "dosdevices" / "com1");
    const WinePathMap map = WinePathMap::of_prefix(under("prefix"));
    EXPECT_EQ(map.windows_path(under("prefix/drive_c/a.exe")), "C:\\a.exe");
    EXPECT_EQ(map.windows_path("2024/a.CR2"), "P:\\2024\\a.CR2");
    // With dosdevices present only its own links count: there is no z: entry here, so a path
    // outside both drives has no Windows form.
    EXPECT_EQ(map.windows_path(under("elsewhere/a.CR2")), std::nullopt);

    // A prefix Wine has not made yet gets Wine's default drive for "/".
    EXPECT_EQ(WinePathMap::of_prefix(under("no-prefix")).windows_path("/tmp/a.CR2"),
              "Z:\\tmp\\a.CR2");
}

TEST_F(WinePaths, TheSearchLooksInsideTheWinePrefix) {
    ScopedEnv prefix("WINEPREFIX", under("prefix").c_str());
    const std::string drive_c = under("prefix/drive_c");
    const std::vector<std::string> installs = {
        drive_c + "/Program Files (x86)/Adobe/Adobe DNG Converter/Adobe DNG Converter.exe",
        drive_c + "/Program Files/Adobe/Adobe DNG Converter.exe",
        drive_c + "/Program Files/Adobe/Adobe DNG Converter/Adobe DNG Converter.exe",
    };
    EXPECT_EQ(find_adobe_dng_converter(), std::nullopt);
    // Each install, added in turn, is found before the ones that follow it in the search.
    for (const auto& install : installs) {
        // Earlier installs stay on disk, so the list runs from the lowest priority to the highest.
        write_file(install, "program");
        EXPECT_EQ(find_adobe_dng_converter(), install);
    }
    // A converter named by the caller wins even though all three installs now exist.
    EXPECT_EQ(find_adobe_dng_converter(fake_converter_path()), fake_converter_path());
}

TEST(WinePrefix, IsWinePrefixOrHomeWine) {
    {
        ScopedEnv prefix("WINEPREFIX", "/srv/wine");
        EXPECT_EQ(wine_prefix(), "/srv/wine");
    }
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv empty_prefix("WINEPREFIX", "");
    EXPECT_EQ(wine_prefix(), "/home/someone/.wine");
}

}  // namespace
