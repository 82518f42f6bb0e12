/*
 * Exercises the configuration file on disk: reading it back as a JSON object, replacing it through
 * a temporary file and a rename, and keeping an unreadable file under a second name. Apart from
 * the bracket counting and the /proc case, the tests build their files in a temporary folder, then
 * check what the call returned or threw, the bytes on disk and often the names left in the folder,
 * which is how a forgotten temporary file shows. Several cases depend on POSIX: symbolic links,
 * the umask, permission bits and /proc.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/settings/config.h"
#include "engine/settings/config_keep_aside.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tessivar {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Takes every name in the folder, so a leftover temporary file shows whatever it is called. The
// iteration order is unspecified; the callers expect a single name, and a longer expectation would
// need sorting first.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(ReadConfigFile, RefusesWhatIsNoJsonObject) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
    };
    // Some of these pass with laxer readers but are refused here: a byte order mark, a comment, a
    // trailing comma, and valid JSON whose top level is an array, a text or null. In latin1 the
    // byte E9 opens a three-byte UTF-8 sequence that the closing quote cuts short.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"blank", " \n\t"},
        {"byte_order_mark", "\xef\xbb\xbf{\"workers\": 2}"},
        {"invalid", "{\"workers\": 2,}"},
        {"truncated", "{\"workers\": 2"},
        {"array", "[1, 2]"},
        {"text", "\"config\""},
        {"null", "null"},
        {"two_values", "{} {}"},
        {"comment", "{\"workers\": 2} // two"},
        {"latin1", "{\"source\": \"foto\xe9\"}"},
        {"too_deep", std::string(65, '[') + std::string(65, ']')},
    };
    for (const auto& c : cases) {
        write_file(dir / c.name, c.content);
        EXPECT_EQ(read_config_file(dir / c.name), std::nullopt) << c.name;
    }
}

TEST(ReadConfigFile, RefusesWhatCannotBeRead) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    EXPECT_EQ(read_config_file(dir / "missing.json"), std::nullopt);
    // The folder exists, so a check for existence alone would let it through.
    EXPECT_EQ(read_config_file(dir / "folder"), std::nullopt);
    EXPECT_EQ(read_config_file(""), std::nullopt);
}

TEST(ReadConfigFile, KeepsTheFileOrderAndAcceptsAnyLineEnding) {
    TempDir dir;
    const ConfigRecord expected = {
        {"workers", 2}, {"source", "/foto/città"}, {"extra", {{"a", nullptr}}}};
    // A lone carriage return is JSON whitespace too, so all three forms must parse to one record.
    // The null inside extra must come back as a member holding null, not as a missing one.
    for (const char* ending : {"\n", "\r\n", "\r"}) {
        write_file(dir / "config.json", format_config(expected, ending));
        const auto record = read_config_file(dir / "config.json");
        ASSERT_TRUE(record.has_value()) << ending;
        EXPECT_EQ(*record, expected);
        EXPECT_EQ(record->begin().key(), "workers");
    }
}

TEST(ConfigNesting, CountsBracketsOutsideStringsOnly) {
    struct Case {
        std::string text;
        bool too_deep;
    };
    // 63 arrays around one object make 64 levels, the deepest still allowed; one more bracket
    // makes 65.
    const std::string deep_64 = std::string(63, '[') + "{\"a\": 1}" + std::string(63, ']');
    // Escapes decide the fourth case: the escaped quote must not end the key, and the escaped
    // backslash must not keep the value open, or the 65 braces would count as text. In the last
    // case the 100 surplus closing brackets must not push the depth below zero: -100 + 65 would
    // stay under the bound and hide 65 open levels.
    const std::vector<Case> cases = {
        {deep_64, false},
        {"[" + deep_64 + "]", true},
        {"{\"a\": \"" + std::string(100, '[') + "\"}", false},
        {R"({"a\"[[": "\\", "b": )" + std::string(65, '{'), true},
        {std::string(65, '['), true},  // need not be valid JSON
        {"[]]]]]][[[[[[", false},
        {std::string(100, ']') + std::string(65, '['), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nests_deeper_than(c.text, MAX_CONFIG_NESTING), c.too_deep) << c.text;
    }
}

TEST(ReadConfigFile, AcceptsNestingUpToTheBound) {
    TempDir dir;
    // The outer object is level 1 and the 63 arrays bring the depth to 64. The content returned
    // beside the record is the file's own text, not the record formatted again.
    const std::string text = "{\"extra\": " + std::string(63, '[') + std::string(63, ']') + "}";
    write_file(dir / "config.json", text);
    const ConfigReading reading = read_config(dir / "config.json");
    ASSERT_TRUE(reading.record.has_value()) << reading.problem;
    EXPECT_EQ(reading.content, text);
}

TEST(WriteConfigFile, WritesTheFormattedRecordAndReadsItBack) {
    TempDir dir;
    const fs::path path = dir / "config.json";
    ConfigRecord record = make_default_config();
    // Backslashes and a non-ASCII letter are escaped in the file, so the comparison after reading
    // covers the way back as well.
    merge_config(record, {{"source", "C:\\Foto\\à"}, {"lang", "en"}});

    write_config_file(path, record);

    EXPECT_EQ(read_file(path), format_config(record));
    EXPECT_EQ(read_config_file(path), record);
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(WriteConfigFile, ReplacesAnOldFileAndKeepsItsMode) {
    TempDir dir;
    const fs::path path = dir / "config.json";
    write_file(path, "old content that is longer than the new one, to be cut off entirely");
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
    // that loses the old mode is noticed.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    write_config_file(path, {{"workers", 8}});

    EXPECT_EQ(read_file(path), format_config({{"workers", 8}}));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(WriteConfigFile, GivesANewFileTheUsualModeForNewFiles) {
    TempDir dir;
    const fs::path path = dir / "config.json";
    // The umask belongs to the whole process, so the old value is kept and put back before the
    // checks. With 022 a new file gets 0666 less the write bits of group and others, which is
    // 0644; a temporary file left at a private 0600 would fail here.
    const mode_t mask = ::umask(022);
    write_config_file(path, make_default_config());
    ::umask(mask);

    EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST(WriteConfigFile, FailsWithoutTouchingAnythingWhenTheFolderIsAFile) {
    TempDir dir;
    write_file(dir / "not_a_folder", "plain file");

    try {
        write_config_file(dir / "not_a_folder" / "config.json", make_default_config());
        // FAIL returns from the test, so the checks after the try block run only when the write
        // threw.
        FAIL() << "no failure";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::not_a_directory);
        EXPECT_NE(std::string(error.what()).find("config.json"), std::string::npos) << error.what();
    }
    EXPECT_EQ(read_file(dir / "not_a_folder"), "plain file");
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"not_a_folder"});
}

// A folder in place of the file cannot be replaced by the renamed temporary file, so the failure
// comes after the content was written: the temporary file must still be removed.
TEST(WriteConfigFile, FailsAtTheRenameAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path path = dir / "config.json";
    // write_file makes the missing parent, so config.json itself becomes a folder that is not
    // empty.
    write_file(path / "inside.txt", "kept");

    EXPECT_THROW(write_config_file(path, make_default_config()), std::system_error);

    EXPECT_EQ(read_file(path / "inside.txt"), "kept");
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"config.json"});
}

// The link stays a link and the file at its end is replaced atomically, with no temporary file left
// beside the link or beside the file.
TEST(WriteConfigFile, WritesThroughAChainOfLinks) {
    TempDir dir;
    write_file(dir / "real" / "tessivar.json", "{\"workers\": 2}");
    fs::permissions(dir / "real" / "tessivar.json", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(dir / "links");
    // A relative link is resolved from the folder that holds it: from links this leads to real,
    // whatever the working directory is. The next link stores a path built from dir, so one chain
    // covers both kinds.
    fs::create_symlink("../real/tessivar.json", dir / "links" / "second.json");
    fs::create_symlink(dir / "links" / "second.json", dir / "config.json");

    write_config_file(dir / "config.json", {{"workers", 8}});

    // read_symlink returns the stored text of one link without following it, so a rewritten link
    // would show.
    EXPECT_EQ(fs::read_symlink(dir / "config.json"), dir / "links" / "second.json");
    EXPECT_EQ(fs::read_symlink(dir / "links" / "second.json"), "../real/tessivar.json");
    EXPECT_EQ(read_file(dir / "real" / "tessivar.json"), format_config({{"workers", 8}}));
    EXPECT_EQ(fs::status(dir / "real" / "tessivar.json").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entries_of(dir / "real"), std::vector<std::string>{"tessivar.json"});
    EXPECT_EQ(entries_of(dir / "links"), std::vector<std::string>{"second.json"});
}

TEST(WriteConfigFile, DanglingLinkIsWrittenOnlyWhereItsTargetsFolderExists) {
    TempDir dir;
    fs::create_symlink("settings/tessivar.json", dir / "config.json");

    // The writer must not create the missing folder itself: the first try throws and leaves the
    // link as it was, and the same call succeeds once settings exists.
    EXPECT_THROW(write_config_file(dir / "config.json", {{"workers", 8}}), std::system_error);
    EXPECT_EQ(fs::read_symlink(dir / "config.json"), "settings/tessivar.json");
    EXPECT_FALSE(fs::exists(dir / "settings"));

    fs::create_directory(dir / "settings");
    write_config_file(dir / "config.json", {{"workers", 8}});
    EXPECT_TRUE(fs::is_symlink(dir / "config.json"));
    EXPECT_EQ(read_file(dir / "settings" / "tessivar.json"), format_config({{"workers", 8}}));
}

TEST(WriteConfigFile, LinkLoopFailsWithoutTouchingIt) {
    TempDir dir;
    fs::create_symlink("b.json", dir / "a.json");
    fs::create_symlink("a.json", dir / "b.json");

    // Each link names the other, so following them never ends. The writer must report that instead
    // of taking the path for a new file and replacing a link.
    try {
        write_config_file(dir / "a.json", make_default_config());
        FAIL() << "no failure";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels);
    }
    EXPECT_EQ(fs::read_symlink(dir / "a.json"), "b.json");
    EXPECT_EQ(fs::read_symlink(dir / "b.json"), "a.json");
}

// A file that could not be read still gets a second name, and keeps its bytes through the write
// that replaces the first one.
TEST(KeepConfigAside, GivesAnUnreadFileASecondNameThatOutlivesTheNextWrite) {
    TempDir dir;
    write_file(dir / "real.json", "{unreadable");
    fs::create_symlink("real.json", dir / "config.json");

    // The second name is formed from the path given, beside the link, and not from real.json at
    // its end. It has to be made before the write, after which real.json holds the new content.
    const fs::path kept = keep_config_aside(dir / "config.json", std::nullopt);
    write_config_file(dir / "config.json", {{"workers", 8}});

    EXPECT_EQ(kept, dir / "config.json.invalid");
    EXPECT_FALSE(fs::is_symlink(kept));
    EXPECT_EQ(read_file(kept), "{unreadable");
    EXPECT_EQ(read_file(dir / "real.json"), format_config({{"workers", 8}}));
}

TEST(WriteConfigFile, FailsOnAFileSystemThatRefusesNewFiles) {
    // /proc refuses new files even to root, whom the permission bits of an ordinary folder would
    // not stop.
    EXPECT_THROW(write_config_file("/proc/tessivar-config.json", make_default_config()),
                 std::system_error);
    EXPECT_FALSE(fs::exists("/proc/tessivar-config.json"));
}

}  // namespace
}  // namespace tessivar
