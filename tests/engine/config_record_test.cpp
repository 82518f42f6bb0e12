/*
 * Covers the configuration record in memory: its default content, how one record is merged over
 * another, and how a setting of whatever JSON type is read as on or off. The order of keys is part
 * of the contract, so keys_of turns a record into a plain list that is compared position by
 * position.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/settings/config.h"

namespace tessivar {
namespace {

using Json = nlohmann::ordered_json;

std::vector<std::string> keys_of(const ConfigRecord& record) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) {
        keys.push_back(key);
    }
    return keys;
}

TEST(DefaultConfig, HoldsTheTwentyTwoKeysInOrderWithTheirTypes) {
    const ConfigRecord cfg = make_default_config();
    EXPECT_EQ(keys_of(cfg), (std::vector<std::string>{"source",       "dest",
                                                      "adobe",        "copy_jpg_only",
                                                      "copy_xmp_acr", "copy_other_media",
                                                      "copy_dng",     "compress_type",
                                                      "embed_raw",    "dng_version",
                                                      "cr_version",   "side_limit",
                                                      "fast_load",    "mp",
                                                      "preview",      "workers",
                                                      "dry_run",      "db",
                                                      "log",          "follow_symlinks",
                                                      "paused_job",   "ui_refresh_rate"}));
    EXPECT_FALSE(cfg.contains("lang"));
    // Number types are checked on their own because the JSON library counts an integer and a real
    // of the same value as equal.
    EXPECT_TRUE(cfg["workers"].is_number_integer());
    EXPECT_EQ(cfg["workers"].get<int>(), 4);
    EXPECT_TRUE(cfg["ui_refresh_rate"].is_number_float());
    EXPECT_EQ(cfg["ui_refresh_rate"].get<double>(), 1.0);
    EXPECT_EQ(cfg["side_limit"], "");
    EXPECT_EQ(cfg["copy_jpg_only"], true);
    EXPECT_EQ(DEFAULT_CONFIG, cfg);
}

TEST(MergeConfig, ReplacesPresentKeysInPlaceAndAppendsNewOnesInOrder) {
    ConfigRecord base = {{"a", 1}, {"b", 2}, {"c", 3}};
    // The keys come in another order than in base on purpose: a and b must keep their places,
    // while z and y are appended in the order given here. A null is stored like any value; it does
    // not remove the key.
    const ConfigRecord over = {{"z", "new"}, {"b", "two"}, {"y", nullptr}, {"a", Json::array()}};

    merge_config(base, over);

    EXPECT_EQ(keys_of(base), (std::vector<std::string>{"a", "b", "c", "z", "y"}));
    EXPECT_EQ(base["a"], Json::array());
    EXPECT_EQ(base["b"], "two");
    EXPECT_EQ(base["c"], 3);
    EXPECT_EQ(base["z"], "new");
    EXPECT_TRUE(base["y"].is_null());
}

TEST(MergeConfig, LaterMergesKeepAnAppendedKeyWhereItIs) {
    ConfigRecord cfg = make_default_config();
    merge_config(cfg, {{"lang", "en"}, {"source", "/photos"}});
    // The defaults fill positions 0 to 21, so the first merge put lang at 22. This one changes its
    // value there and appends extra at 23.
    merge_config(cfg, {{"lang", "it"}, {"extra", true}});

    const auto keys = keys_of(cfg);
    ASSERT_EQ(keys.size(), 24u);
    EXPECT_EQ(keys[0], "source");
    EXPECT_EQ(keys[22], "lang");
    EXPECT_EQ(keys[23], "extra");
    EXPECT_EQ(cfg["lang"], "it");
}

TEST(TruthValue, FollowsTheUsualFalsyValues) {
    struct Case {
        Json value;
        bool on;
    };
    // Texts and containers count by being non-empty, whatever they hold, so "false", "0" and an
    // array of one 0 are on. NaN is on because it does not equal zero, while -0.0 does.
    const std::vector<Case> cases = {
        {false, false},
        {nullptr, false},
        {0, false},
        {0u, false},
        {0.0, false},
        {-0.0, false},
        {"", false},
        {Json::array(), false},
        {Json::object(), false},
        {true, true},
        {1, true},
        {-1, true},
        {0.5, true},
        {std::numeric_limits<double>::quiet_NaN(), true},
        {"false", true},
        {"0", true},
        {Json::array({0}), true},
        {Json::object({{"k", false}}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(truth_value(c.value), c.on) << c.value.dump();
    }
}

TEST(SettingOn, UsesTheFallbackOnlyForAMissingKey) {
    // A key that holds null is present, so it reads as off even with a fallback of true; "no" is
    // on as a non-empty text.
    const ConfigRecord cfg = {{"off", nullptr}, {"on", "no"}};
    EXPECT_FALSE(setting_on(cfg, "off", true));
    EXPECT_TRUE(setting_on(cfg, "on", false));
    EXPECT_TRUE(setting_on(cfg, "missing", true));
    EXPECT_FALSE(setting_on(cfg, "missing", false));
}

}  // namespace
}  // namespace tessivar
