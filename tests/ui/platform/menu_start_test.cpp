/*
 * Checks how a start from the desktop menu is recognised and where the window then keeps its
 * files. The tests steer the folder through environment variables, which EnvValue puts back
 * afterwards, and work inside temporary folders. The configuration folder has to be entered before
 * the window is made, because the window's files land in the working directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "ui/platform/menu_start.h"
#include "ui_test_support.h"

namespace fs = std::filesystem;

namespace tessivar::ui {
namespace {

using testing::ScopedWorkingDir;

// Sets or unsets a variable and puts the former value back.
class EnvValue {
public:
    // The old value is copied before the new one is set, since the pointer from getenv may no
    // longer hold after the change. Only the pointer to the name is kept, so the name must outlive
    // the object; string literals do.
    EnvValue(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~EnvValue() { set(old_ ? old_->c_str() : nullptr); }

private:
    void set(const char* value) {
#ifdef _WIN32
        ::_putenv_s(name_, value != nullptr ? value : "");  // an empty value removes it
#else
        value != nullptr ? ::setenv(name_, value, 1) : ::unsetenv(name_);
#endif
    }

    const char* name_;
    // Empty when the variable was not set, so that the destructor unsets it again instead of
    // leaving an empty value.
    std::optional<std::string> old_;
};

// The variable that names where the configuration folder goes, and that folder's own name.
#ifdef _WIN32
constexpr const char* CONFIG_ROOT_VARIABLE = "APPDATA";
constexpr const char* CONFIG_FOLDER_NAME = "Tessivar";
#else
constexpr const char* CONFIG_ROOT_VARIABLE = "XDG_CONFIG_HOME";
constexpr const char* CONFIG_FOLDER_NAME = "tessivar";
#endif

TEST(MenuStart, OnlyTheMenuOptionCounts) {
    char program[] = "tessivar";
    char menu[] = "--from-menu";
    char other[] = "--other";
    char* with_menu[] = {program, other, menu};
    char* without[] = {program, other};
    EXPECT_TRUE(started_from_menu(3, with_menu));
    EXPECT_FALSE(started_from_menu(2, without));
    // With a count of 1 only the program's own name is looked at, the shortest command line there
    // is.
    EXPECT_FALSE(started_from_menu(1, without));
}

#ifdef _WIN32
TEST(MenuStart, TheFolderFollowsAppDataOrWindowsOwnRoamingFolder) {
    {
        EnvValue app_data("APPDATA", "C:\\Users\\ada\\Dati");
        EXPECT_EQ(menu_config_folder(), fs::path(L"C:\\Users\\ada\\Dati\\Tessivar"));
    }
    EnvValue app_data("APPDATA", nullptr);
    const fs::path folder = menu_config_folder();
    // The real roaming folder depends on the user running the test, so only its form and last part
    // can be checked.
    EXPECT_TRUE(folder.is_absolute()) << folder;
    EXPECT_EQ(folder.filename(), fs::path(L"Tessivar"));
}
#endif

TEST(MenuStart, TheFolderFollowsXdgConfigHomeOrTheHomeFolder) {
    const struct {
        const char* config_home;
        const char* expected;
    } cases[] = {
        {"/custom/config", "/custom/config/tessivar"},
        {nullptr, "/home/ada/.config/tessivar"},
        {"", "/home/ada/.config/tessivar"},
        {"relative/config", "/home/ada/.config/tessivar"},  // only absolute paths count
    };
    // Fixes the home folder, so that the fallback gives the same path on every machine. An unset,
    // an empty and a relative XDG_CONFIG_HOME all end there.
    EnvValue home("HOME", "/home/ada");
    for (const auto& c : cases) {
        EnvValue config_home("XDG_CONFIG_HOME", c.config_home);
        EXPECT_EQ(menu_config_folder(), fs::path(c.expected))
            << (c.config_home ? c.config_home : "(unset)");
    }
}

// Started from the menu in some other folder, the window's files land in the configuration
// folder, which is made on first use.
TEST(MenuStart, TheWindowKeepsItsFilesInTheConfigurationFolder) {
    tessivar::testing::TempDir temp;
    fs::create_directories(temp / "menu-cwd");
    // Declared after `temp`, so it is destroyed first, while the temporary folder still exists.
    ScopedWorkingDir cwd(temp / "menu-cwd");
    // The temporary string lasts to the end of this declaration, which is enough because the
    // environment keeps its own copy.
    EnvValue config_home(CONFIG_ROOT_VARIABLE, (temp / "config").string().c_str());

    // Success is an empty optional; a failure carries its message. This call comes before the
    // window is built, so that config.json is written in the folder just entered.
    ASSERT_EQ(enter_menu_config_folder(), std::nullopt);
    testing::ensure_app();
    {
        // The inner scope destroys the window before the checks, so whatever it writes up to its
        // end is counted too.
        ModernApp app;
        app._on_lang_change("EN");
    }
    const fs::path folder = temp / "config" / CONFIG_FOLDER_NAME;
    EXPECT_EQ(fs::current_path(), folder);
    EXPECT_TRUE(fs::exists(folder / "config.json"));
    EXPECT_TRUE(fs::is_empty(temp / "menu-cwd"));
    EXPECT_EQ(read_interface_language(folder / "config.json"), "en");
}

TEST(MenuStart, AFolderThatCannotBeMadeIsReported) {
    tessivar::testing::TempDir temp;
    // A plain file stands where the parent folder should be, so creating a folder below it fails
    // whatever rights the user has.
    tessivar::testing::write_file(temp / "config", "a file, not a folder");
    ScopedWorkingDir cwd(temp.path());
    EnvValue config_home(CONFIG_ROOT_VARIABLE, (temp / "config").string().c_str());
    const auto failure = enter_menu_config_folder();
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find((temp / "config" / CONFIG_FOLDER_NAME).string()), std::string::npos);
    // A failed attempt must leave the working directory where it was.
    EXPECT_EQ(fs::current_path(), temp.path());
}

}  // namespace
}  // namespace tessivar::ui
