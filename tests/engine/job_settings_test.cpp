/*
 * Checks how a configuration record becomes the settings of a job. worker_count and path_setting
 * are first tried alone, on tables that put one value, or none, under a key of an empty record.
 * read_settings is then run on whole records, mostly a copy of DEFAULT_CONFIG with overrides laid
 * over it by merge_config. Together the cases fix what a missing, mistyped or out-of-range value
 * turns into, so a changed default or fallback shows up here. One test also ties DEFAULT_CONFIG to
 * CONFIG_KEYS.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/settings/job_settings.h"
#include "support/test_support.h"

namespace tessivar {
namespace {

using Json = nlohmann::ordered_json;

// The value is a Json so that one table can hold integers, reals, texts, null and arrays. The
// label becomes part of the test's name, so it must be unique in its table and made of letters,
// digits and underscores.
struct WorkersCase {
    std::string label;
    Json value;  // discarded (key left out) when it is discarded_t
    int expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the label where it
// would otherwise dump the bytes of the struct.
void PrintTo(const WorkersCase& c, std::ostream* os) {
    *os << c.label;
}

class WorkerCountTest : public ::testing::TestWithParam<WorkersCase> {};

TEST_P(WorkerCountTest, TurnsTheSettingIntoAThreadCount) {
    ConfigRecord cfg = Json::object();
    // Storing a discarded value would still create the key, and the case would no longer test an
    // absent setting.
    if (!GetParam().value.is_discarded()) cfg["workers"] = GetParam().value;
    EXPECT_EQ(worker_count(cfg), GetParam().expected) << cfg.dump();
}

std::string workers_label(const ::testing::TestParamInfo<WorkersCase>& param) {
    return param.param.label;
}

// Numbers are cut toward zero and held between 1 and 256: 2.9 gives 2, 0.5 and -3 give 1, 1e300
// gives 256. A text counts when it holds only digits, apart from blanks around it and one sign
// directly in front: " +3 " gives 3, while "2.5", "+-5" and "1 2" give the default 4. Texts with
// more digits than 64 bits can hold keep their direction, ending at 256 or 1 and not at the
// default.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerCountTest,
    ::testing::Values(
        WorkersCase{"missing", Json(Json::value_t::discarded), 4}, WorkersCase{"integer", 8, 8},
        WorkersCase{"one", 1, 1}, WorkersCase{"zero", 0, 1}, WorkersCase{"negative", -3, 1},
        WorkersCase{"real_cut", 2.9, 2}, WorkersCase{"real_below_one", 0.5, 1},
        WorkersCase{"negative_real", -2.5, 1}, WorkersCase{"text", "6", 6},
        WorkersCase{"text_blanks_and_sign", " +3 ", 3}, WorkersCase{"negative_text", "-2", 1},
        WorkersCase{"text_zero", "0", 1}, WorkersCase{"text_not_whole", "2.5", 4},
        WorkersCase{"text_word", "abc", 4}, WorkersCase{"text_empty", "", 4},
        WorkersCase{"null", nullptr, 4}, WorkersCase{"array", Json::array({2}), 4},
        WorkersCase{"huge_stays_bounded", 1e300, 256}, WorkersCase{"huge_negative_real", -1e300, 1},
        WorkersCase{"huge_text_stays_bounded", "99999999999999999999999", 256},
        WorkersCase{"huge_negative_text", "-99999999999999999999999", 1},
        WorkersCase{"two_signs", "+-5", 4}, WorkersCase{"sign_apart", "- 5", 4},
        WorkersCase{"digits_apart", "1 2", 4}),
    workers_label);

// As in the worker table, a discarded value means that the key is left out of the record.
struct PathSettingCase {
    std::string label;
    Json value;
    std::string expected;
};

void PrintTo(const PathSettingCase& c, std::ostream* os) {
    *os << c.label;
}

class PathSettingTest : public ::testing::TestWithParam<PathSettingCase> {};

TEST_P(PathSettingTest, GivesThePathValueOrTheFallback) {
    ConfigRecord cfg = Json::object();
    if (!GetParam().value.is_discarded()) cfg["db"] = GetParam().value;
    // The fallback passed here has a leading ./ and a doubled slash, so the expected
    // fallback/state.db shows that a fallback is normalised just like a configured path.
    EXPECT_EQ(path_setting(cfg, "db", "./fallback//state.db"), GetParam().expected) << cfg.dump();
}

std::string path_label(const ::testing::TestParamInfo<PathSettingCase>& param) {
    return param.param.label;
}

// Only a text is taken as a path; null, a number, a boolean or an object gives the fallback.
// Normalising drops . parts, repeated slashes and a closing slash but keeps .. as written, so
// ./data//x/../state.db/ becomes data/x/../state.db.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathSettingTest,
    ::testing::Values(
        PathSettingCase{"missing", Json(Json::value_t::discarded), "fallback/state.db"},
        PathSettingCase{"text", "data/state.db", "data/state.db"},
        PathSettingCase{"text_normalised", "./data//x/../state.db/", "data/x/../state.db"},
        PathSettingCase{"absolute", "/var//db", "/var/db"},
        PathSettingCase{"null", nullptr, "fallback/state.db"},
        PathSettingCase{"number", 3, "fallback/state.db"},
        PathSettingCase{"boolean", true, "fallback/state.db"},
        PathSettingCase{"object", Json::object({{"a", 1}}), "fallback/state.db"},
        // An empty text gets no fallback; it names the working folder, which no file can be.
        PathSettingCase{"empty", "", "."}),
    path_label);

// The overrides all differ from the defaults that the next test expects, so a field that
// read_settings failed to read would keep its default and fail here.
TEST(ReadSettings, ReadsEveryFieldOfAFullConfiguration) {
    testing::TempDir dir;
    ConfigRecord cfg = DEFAULT_CONFIG;
    // merge_config writes into the record it is given, which is why the test works on its own copy
    // of the defaults.
    merge_config(cfg, {{"source", "./photos//2024/"},
                       {"dest", "/backup/./dng/"},
                       {"adobe", "/opt/conv//not-there"},
                       {"workers", 2},
                       {"dry_run", true},
                       {"db", "state//main.db"},
                       {"follow_symlinks", true}});

    const Settings settings = read_settings(cfg);

    EXPECT_EQ(settings.source, "photos/2024");
    EXPECT_EQ(settings.dest, "/backup/dng");
    // The configured converter is taken as written and not checked.
    EXPECT_EQ(settings.adobe, "/opt/conv//not-there");
    EXPECT_EQ(settings.workers, 2);
    EXPECT_TRUE(settings.dry_run);
    EXPECT_EQ(settings.db_path, "state/main.db");
    EXPECT_TRUE(settings.follow_symlinks);
}

TEST(ReadSettings, DefaultConfigurationAndEmptyRecord) {
    // Both records must give the same settings: a key missing from the record has to fall back to
    // the value that DEFAULT_CONFIG spells out.
    for (const ConfigRecord& cfg : {DEFAULT_CONFIG, ConfigRecord(Json::object())}) {
        const Settings settings = read_settings(cfg);
        EXPECT_EQ(settings.source, "");
        EXPECT_EQ(settings.dest, "");
        EXPECT_EQ(settings.adobe, "");
        EXPECT_EQ(settings.workers, 4);
        EXPECT_FALSE(settings.dry_run);
        EXPECT_EQ(settings.db_path, "tessivar_state.db");
        EXPECT_EQ(settings.log_path, "logs/tessivar.log");
        EXPECT_FALSE(settings.follow_symlinks);
        EXPECT_FALSE(settings.paused_job);
        EXPECT_TRUE(settings.copies.copy_jpg);
        EXPECT_FALSE(settings.copies.copy_xmp);
        EXPECT_FALSE(settings.copies.copy_other_media);
        EXPECT_FALSE(settings.copies.copy_dng);
        EXPECT_FALSE(settings.embed_raw);
        EXPECT_TRUE(settings.fast_load);
        EXPECT_FALSE(settings.mp);
    }
}

TEST(ReadSettings, TheKeyTableGivesTheDefaultsOfANewFileAndOfTheEntries) {
    // This has to end the test on a mismatch, because the loop below reads CONFIG_KEYS[i] for each
    // default and would run past the end of a shorter table.
    ASSERT_EQ(DEFAULT_CONFIG.size(), CONFIG_KEYS.size());
    std::size_t i = 0;
    // Keys are compared by position, so DEFAULT_CONFIG must list them in the order of CONFIG_KEYS
    // and not merely hold the same ones.
    for (const auto& [key, value] : DEFAULT_CONFIG.items()) {
        EXPECT_EQ(key, CONFIG_KEYS[i].name);
        ++i;
    }
    EXPECT_EQ(setting::WORKERS.default_text(), "4");
    EXPECT_EQ(setting::UI_REFRESH_RATE.default_text(), "1.0");
    EXPECT_EQ(setting::PREVIEW.default_text(), "p1");
    EXPECT_EQ(setting::FAST_LOAD.default_text(), "true");
}

// The overrides are laid over the defaults, so a case names just the keys it changes. The
// remaining fields are the settings expected afterwards.
struct SettingsCase {
    std::string label;
    Json overrides;
    std::string source;
    std::string dest;
    std::string adobe;
    bool dry_run;
    bool follow_symlinks;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.label;
}

class ReadSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ReadSettingsTest, ReadsOddValuesByTheirTruthAndType) {
    const auto& c = GetParam();
    ConfigRecord cfg = DEFAULT_CONFIG;
    merge_config(cfg, c.overrides);
    const Settings settings = read_settings(cfg);
    EXPECT_EQ(settings.source, c.source);
    EXPECT_EQ(settings.dest, c.dest);
    EXPECT_EQ(settings.adobe, c.adobe);
    EXPECT_EQ(settings.dry_run, c.dry_run);
    EXPECT_EQ(settings.follow_symlinks, c.follow_symlinks);
}

std::string settings_label(const ::testing::TestParamInfo<SettingsCase>& param) {
    return param.param.label;
}

// The switches go by truth and not by meaning: the texts "false" and "0" turn one on, the number 0
// turns it off. A folder or converter that is not a text becomes empty. The folder "./" becomes
// "." and not an empty text, so the working folder can be told apart from no folder at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSettingsTest,
    ::testing::Values(
        SettingsCase{
            "folders_off", {{"source", false}, {"dest", nullptr}}, "", "", {}, false, false},
        SettingsCase{"folders_of_wrong_type",
                     {{"source", 5}, {"dest", Json::object({{"a", "b"}})}},
                     "",
                     "",
                     {},
                     false,
                     false},
        SettingsCase{"dot_folders", {{"source", "./"}, {"dest", "."}}, ".", ".", {}, false, false},
        SettingsCase{"false_texts_are_on",
                     {{"dry_run", "false"}, {"follow_symlinks", "0"}},
                     "",
                     "",
                     {},
                     true,
                     true},
        SettingsCase{"numbers_as_switches",
                     {{"dry_run", 0}, {"follow_symlinks", 1}},
                     "",
                     "",
                     {},
                     false,
                     true},
        SettingsCase{"converter_not_text", {{"adobe", 7}}, "", "", {}, false, false},
        SettingsCase{
            "converter_relative", {{"adobe", "bin/conv"}}, "", "", "bin/conv", false, false}),
    settings_label);

TEST(ReadSettings, TheDatabasePathFallsBackOnlyWhenMissingOrOfTheWrongType) {
    ConfigRecord cfg = DEFAULT_CONFIG;
    // Taking the key out is a different case from the null stored in it next, yet both must lead
    // to the default name.
    cfg.erase("db");
    EXPECT_EQ(read_settings(cfg).db_path, "tessivar_state.db");
    cfg["db"] = nullptr;
    EXPECT_EQ(read_settings(cfg).db_path, "tessivar_state.db");
    cfg["db"] = 12;
    EXPECT_EQ(read_settings(cfg).db_path, "tessivar_state.db");
    cfg["db"] = "";
    EXPECT_EQ(read_settings(cfg).db_path, ".");
}

}  // namespace
}  // namespace tessivar
