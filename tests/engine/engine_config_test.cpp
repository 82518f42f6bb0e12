// The engine's configuration file and log file, as the engine itself handles them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/dng_engine.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// Makes an engine on a config.json in a fresh temporary folder and checks the settings in memory,
// the bytes left on disk and the lines told to the user. The constructor does the reading, so the
// folder must be set up before the engine is made; set_config and pause_persist do the later
// writes. A file that cannot be used stays as it is when read, and is copied beside itself if a
// name is free. The first later write may replace it only once that copy exists. config_problem
// carries the reason and the copy's path between the two steps.
const std::string DEFAULT_FILE =
    read_file(fs::path(TESSIVAR_TEST_DATA_DIR) / "config" / "default_config.json");

// The defaults are checked as bytes on disk, where key order and spacing count, and as values in
// memory.
TEST(EngineConfig, MissingFileIsWrittenWithTheDefaults) {
    TempDir dir;
    DngEngine engine(dir / "config.json");
    EXPECT_EQ(read_file(dir / "config.json"), DEFAULT_FILE);
    EXPECT_EQ(engine.config, DEFAULT_CONFIG);
}

// A depth of 3 gives [[[]]]: the brackets always balance, so a refusal can only come from the
// nesting limit. The depth must not be negative, as the cast would turn it into a huge length.
std::string nested_arrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// Sorted because directory iteration has no fixed order. Callers compare the whole list, so a
// leftover temporary file or a surplus copy fails the test.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the user wrote survives every later write; the problem is told on the channel and on the
// logger, and the engine runs on its defaults.
TEST(EngineConfig, UnusableFilesAreReportedAndKeptAsideBeforeAnyWrite) {
    struct Case {
        const char* name;
        std::string content;
        std::string reason_part;
    };
    const std::vector<Case> cases = {
        {"typo", "{\"source\": \"/foto\",\n \"dest\": \"/backup\",}", "parse error at line 2"},
        {"byte_order_mark", "\xEF\xBB\xBF{\"workers\": 2}", "byte-order mark"},
        {"array", "[{\"workers\": 2}]", "contiene un valore di tipo array, non un oggetto"},
        {"too_deep", "{\"extra\": " + nested_arrays(100'000) + "}", "annidamento oltre 64 livelli"},
        {"empty", "", "unexpected end of input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One folder per case, so that the first name for a copy is free each time. In a shared
        // folder the second case would find other content there and get the suffix .1.
        TempDir dir;
        const fs::path path = dir / "config.json";
        const fs::path kept = dir / "config.json.invalid";
        write_file(path, c.content);

        ::testing::internal::CaptureStderr();
        // The file is read and the problem logged inside the constructor, so the capture of
        // standard error has to span it.
        DngEngine engine(path);
        const std::string logged = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(engine.config, DEFAULT_CONFIG);
        ASSERT_TRUE(engine.config_problem.has_value());
        EXPECT_NE(engine.config_problem->reason.find(c.reason_part), std::string::npos)
            << engine.config_problem->reason;
        EXPECT_EQ(engine.config_problem->kept_as, kept);
        // Both paths hold the user's bytes here: the constructor copies the file and does not move
        // or replace it.
        EXPECT_EQ(read_file(path), c.content);
        EXPECT_EQ(read_file(kept), c.content);

        const std::string problem_line = "Configurazione non utilizzabile: " + path.string() +
                                         ": " + engine.config_problem->reason;
        EXPECT_EQ(
            log_texts(drain(*engine.event_queue)),
            (std::vector<std::string>{problem_line, "Copia conservata in " + kept.string() +
                                                        "; in uso le impostazioni predefinite"}));
        // Searched for inside the text, so what the logger puts before the message does not
        // matter.
        EXPECT_NE(logged.find(problem_line + "\n"), std::string::npos) << logged;

        engine.set_config({{"source", "/foto"}});
        EXPECT_EQ(read_file(path), format_config(engine.config));
        EXPECT_EQ(read_file(kept), c.content);
        EXPECT_EQ(entries_of(dir.path()),
                  (std::vector<std::string>{"config.json", "config.json.invalid"}));
    }
}

// Each start with a broken file must not pile up copies, nor overwrite a copy of other content.
TEST(EngineConfig, KeptCopiesAreReusedWhenAlikeAndNeverOverwritten) {
    TempDir dir;
    const fs::path path = dir / "config.json";
    write_file(path, "{first");
    // This engine keeps "{first" aside and then writes valid settings over it, which is why the
    // same broken text has to be put back for the next start.
    DngEngine(path).set_config({});
    write_file(path, "{first");
    EXPECT_EQ(DngEngine(path).config_problem->kept_as, dir / "config.json.invalid");
    write_file(path, "{second");
    // The plain name holds "{first", which differs from "{second", so the copy moves on to the
    // first number.
    EXPECT_EQ(DngEngine(path).config_problem->kept_as, dir / "config.json.invalid.1");

    EXPECT_EQ(read_file(dir / "config.json.invalid"), "{first");
    EXPECT_EQ(read_file(dir / "config.json.invalid.1"), "{second");
    EXPECT_EQ(
        entries_of(dir.path()),
        (std::vector<std::string>{"config.json", "config.json.invalid", "config.json.invalid.1"}));
}

// When no copy can be made, the engine refuses to write rather than lose the file, and keeps it
// at the first write that can.
TEST(EngineConfig, FileThatCannotBeKeptIsNeverOverwritten) {
    TempDir dir;
    const fs::path path = dir / "config.json";
    write_file(path, "{\"source\": typo}");
    write_file(dir / "config.json.invalid", "an older copy");
    // Together with the plain name this takes 1000 names, up to .999. Their content must differ
    // from the broken file, since a copy that is alike would be reused.
    for (int number = 1; number < 1000; ++number) {
        write_file(dir / ("config.json.invalid." + std::to_string(number)), "taken");
    }

    DngEngine engine(path);
    ASSERT_TRUE(engine.config_problem.has_value());
    // An empty path is how config_problem tells that no copy exists.
    EXPECT_TRUE(engine.config_problem->kept_as.empty());
    const std::vector<std::string> lines = log_texts(drain(*engine.event_queue));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("Impossibile conservare una copia di " + path.string() + ": ", 0), 0u)
        << lines[1];

    EXPECT_THROW(engine.set_config({{"source", "/foto"}}), std::system_error);
    // Pausing saves a flag in the same file, so it is refused like any other write.
    EXPECT_THROW(engine.pause_persist(), std::system_error);
    EXPECT_EQ(read_file(path), "{\"source\": typo}");
    EXPECT_EQ(read_file(dir / "config.json.invalid"), "an older copy");

    // With number 7 free, the next write first makes the copy there and only then replaces
    // config.json; kept_as is brought up to date as well.
    fs::remove(dir / "config.json.invalid.7");
    engine.set_config({{"source", "/foto"}});
    EXPECT_EQ(read_file(dir / "config.json.invalid.7"), "{\"source\": typo}");
    EXPECT_EQ(engine.config_problem->kept_as, dir / "config.json.invalid.7");
    EXPECT_EQ(ConfigRecord::parse(read_file(path))["source"], "/foto");
}

TEST(EngineConfig, FolderInPlaceOfTheFileIsReportedAndLeftAlone) {
    TempDir dir;
    const fs::path path = dir / "config.json";
    write_file(path / "inside.txt", "kept");

    DngEngine engine(path);

    ASSERT_TRUE(engine.config_problem.has_value());
    EXPECT_EQ(engine.config_problem->reason, "[Errno 21] Is a directory");
    EXPECT_TRUE(engine.config_problem->kept_as.empty());
    EXPECT_EQ(log_texts(drain(*engine.event_queue)),
              (std::vector<std::string>{"Configurazione non utilizzabile: " + path.string() +
                                            ": [Errno 21] Is a directory",
                                        "In uso le impostazioni predefinite"}));
    // Even an empty change leads to a write, which fails on the folder.
    EXPECT_THROW(engine.set_config({}), std::system_error);
    EXPECT_EQ(read_file(path / "inside.txt"), "kept");
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"config.json"});
}

// A single key is enough: settings left out are filled from the defaults and are no problem to
// report.
TEST(EngineConfig, UsableFileReportsNothing) {
    TempDir dir;
    write_file(dir / "config.json", "{\"workers\": 2}");
    DngEngine engine(dir / "config.json");
    EXPECT_FALSE(engine.config_problem.has_value());
    EXPECT_TRUE(drain(*engine.event_queue).empty());
}

// Settings kept elsewhere behind a link (a synced folder, a dotfiles repository) stay there.
TEST(EngineConfig, LinkedFileIsReadAndWrittenThroughTheLink) {
    TempDir dir;
    const fs::path real = dir / "settings" / "tessivar.json";
    write_file(real, "{\"workers\": 2}");
    const fs::path link = dir / "config.json";
    // The relative target is resolved from the link's own folder, not from the working directory.
    fs::create_symlink("settings/tessivar.json", link);

    DngEngine engine(link);
    EXPECT_EQ(engine.config["workers"], 2);
    engine.set_config({{"source", "/foto"}});

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "settings/tessivar.json");
    EXPECT_EQ(read_file(real), format_config(engine.config));
    EXPECT_EQ(entries_of(dir / "settings"), std::vector<std::string>{"tessivar.json"});
}

// A link to nothing counts as a missing file, not as an unusable one.
TEST(EngineConfig, DanglingLinkGetsItsTargetWrittenWithTheDefaults) {
    TempDir dir;
    fs::create_directory(dir / "settings");
    fs::create_symlink(dir / "settings" / "tessivar.json", dir / "config.json");

    DngEngine engine(dir / "config.json");

    EXPECT_FALSE(engine.config_problem.has_value());
    EXPECT_TRUE(fs::is_symlink(dir / "config.json"));
    EXPECT_EQ(read_file(dir / "settings" / "tessivar.json"), DEFAULT_FILE);
}

TEST(EngineConfig, PartialFileMergesAndKeepsExtraKeysAfterTheDefaults) {
    TempDir dir;
    // The extra key comes before "workers" here, yet must be written after the defaults.
    write_file(dir / "config.json", "{\r\n\"extra\": {\"a\": []},\r\n\"workers\": 2\r\n}");
    DngEngine engine(dir / "config.json");
    EXPECT_EQ(engine.config["workers"], 2);
    engine.set_config({{"lang", "en"}, {"source", "Foto/à"}});
    engine.set_config({{"dest", "x"}});
    const std::string file = read_file(dir / "config.json");
    EXPECT_NE(file.find("\"source\": \"Foto/\\u00e0\",\n"), std::string::npos);
    // Keys that are not defaults follow in order of arrival: "extra" came from the file, "lang"
    // from the later set_config.
    EXPECT_NE(file.find("\"ui_refresh_rate\": 1.0,\n  \"extra\": {\n    \"a\": []\n  },\n"
                        "  \"lang\": \"en\"\n}"),
              std::string::npos)
        << file;
    EXPECT_EQ(DngEngine(dir / "config.json").config, engine.config);
}

TEST(EngineConfig, LogFolderIsMadeAndRecordsGoToTheLogFile) {
    TempDir dir;
    write_file(dir / "config.json",
               "{\"log\": \"" + (dir / "deep" / "logs" / "t.log").string() + "\"}");
    DngEngine engine(dir / "config.json");
    EXPECT_TRUE(fs::is_directory(dir / "deep" / "logs"));
    EXPECT_FALSE(fs::exists(dir / "deep" / "logs" / "t.log"));
    // With no job running, stop still logs one line, and that first record creates the file.
    engine.stop();
    const std::string log = read_file(dir / "deep" / "logs" / "t.log");
    EXPECT_NE(log.find(" info Stop richiesto\n"), std::string::npos) << log;
    // The time varies, so only the length is compared: 20 characters of date and time and 20 for
    // the rest, 40 in all, which proves there is exactly one record.
    EXPECT_EQ(log.size(), std::string("2026-01-01 00:00:00 info Stop richiesto\n").size());
}

}  // namespace
