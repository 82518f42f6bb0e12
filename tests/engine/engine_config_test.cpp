// The engine's configuration file and log file, as the engine itself handles them.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/dng_engine.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

const std::string DEFAULT_FILE =
    read_file(fs::path(TESSIVAR_TEST_DATA_DIR) / "config" / "default_config.json");

TEST(EngineConfig, MissingFileIsWrittenWithTheDefaults) {
    TempDir dir;
    DngEngine engine(dir / "config.json");
    EXPECT_EQ(read_file(dir / "config.json"), DEFAULT_FILE);
    EXPECT_EQ(engine.config, DEFAULT_CONFIG);
}

TEST(EngineConfig, UnusableFilesLeaveTheDefaultsAndTheFileUntouched) {
    const std::string cases[] = {"{not json", "\xEF\xBB\xBF{\"workers\": 2}", "[1, 2]", ""};
    for (const auto& content : cases) {
        TempDir dir;
        write_file(dir / "config.json", content);
        DngEngine engine(dir / "config.json");
        EXPECT_EQ(engine.config, DEFAULT_CONFIG) << content;
        EXPECT_EQ(read_file(dir / "config.json"), content);
        EXPECT_TRUE(drain(*engine.event_queue).empty());
    }
}

TEST(EngineConfig, PartialFileMergesAndKeepsExtraKeysAfterTheDefaults) {
    TempDir dir;
    write_file(dir / "config.json", "{\r\n\"extra\": {\"a\": []},\r\n\"workers\": 2\r\n}");
    DngEngine engine(dir / "config.json");
    EXPECT_EQ(engine.config["workers"], 2);
    engine.set_config({{"lang", "en"}, {"source", "Foto/à"}});
    engine.set_config({{"dest", "x"}});
    const std::string file = read_file(dir / "config.json");
    EXPECT_NE(file.find("\"source\": \"Foto/\\u00e0\",\n"), std::string::npos);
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
    engine.stop();
    const std::string log = read_file(dir / "deep" / "logs" / "t.log");
    EXPECT_NE(log.find(" info Stop richiesto\n"), std::string::npos) << log;
    EXPECT_EQ(log.size(), std::string("2026-01-01 00:00:00 info Stop richiesto\n").size());
}

}  // namespace
