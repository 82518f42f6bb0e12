/*
 * Follows the external converter from settings to process: building its command line from the
 * configuration, finding its program, and running it under limits. The option tests merge small
 * overrides over the default record and compare the complete argument list, so a change in order
 * or a side effect on another option fails too. The run test starts a fake converter steered
 * through environment variables, and measures when and how the run ends and whether a process is
 * left behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/convert/converter.h"
#include "engine/settings/config.h"
#include "engine/settings/converter_options.h"
#include "support/process_table.h"
#include "support/test_support.h"

namespace tessivar {
namespace {

using Json = nlohmann::ordered_json;
using Options = std::vector<std::string>;

// The list for an untouched configuration. Cases whose setting is ignored or means off expect
// exactly this list again.
const Options DEFAULT_OPTIONS = {"-c", "-dng1.7", "-cr15.3", "-fl", "-p1"};

TEST(ConverterOptions, DefaultConfigurationGivesTheUsualList) {
    EXPECT_EQ(build_cli_options_from_config(DEFAULT_CONFIG), DEFAULT_OPTIONS);
}

TEST(ConverterOptions, MissingKeysTakeTheirOwnDefaults) {
    // A missing version adds no option, while missing fast_load and preview count as on and p1.
    // For preview, missing therefore differs from null, which gives no option at all.
    EXPECT_EQ(build_cli_options_from_config(Json::object()), (Options{"-c", "-fl", "-p1"}));
}

TEST(ConverterOptions, EverySettingOnComesInItsFixedOrder) {
    // Keys listed in an order unlike the output's, to show the output order is fixed.
    const ConfigRecord cfg = {{"preview", "p2"},      {"mp", true},
                              {"side_limit", "2048"}, {"fast_load", true},
                              {"cr_version", "16.0"}, {"dng_version", "1.6"},
                              {"embed_raw", true},    {"compress_type", "lossy"}};
    // The side limit is passed as two arguments, the option and its number, whereas versions are
    // joined to theirs.
    EXPECT_EQ(build_cli_options_from_config(cfg), (Options{"-lossy", "-e", "-dng1.6", "-cr16.0",
                                                           "-side", "2048", "-fl", "-mp", "-p2"}));
}

struct OptionCase {
    std::string label;
    Json overrides;  // merged over the default configuration
    Options expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OptionCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.label;
}

class ConverterOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ConverterOptionTest, ReadsTheSettingByItsRule) {
    // A copy, so that one case's overrides do not reach the next.
    ConfigRecord cfg = DEFAULT_CONFIG;
    merge_config(cfg, GetParam().overrides);
    EXPECT_EQ(build_cli_options_from_config(cfg), GetParam().expected);
}

// GoogleTest makes the label part of the test's name, so labels must be unique and hold only
// letters, digits and underscores.
std::string label_of(const ::testing::TestParamInfo<OptionCase>& param) {
    return param.param.label;
}

// Takes the number as text because some cases exceed 64 bits.
Options with_side(const std::string& number) {
    return {"-c", "-dng1.7", "-cr15.3", "-side", number, "-fl", "-p1"};
}

// A side limit given as text must be a whole number once outer blanks are gone: "+640" gives 640
// and "007" gives 7, while "12.5" and "12px" are ignored. A real is cut instead, so 3000.7 gives
// 3000, and 0.9 becomes 0, which like a negative number adds no option. The huge cases must come
// through digit for digit, not wrapped or capped at 2^64 - 1. Only the exact text lossy gives
// -lossy, and a preview other than p0, p1 or p2 gives no option.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterOptionTest,
    ::testing::Values(
        OptionCase{
            "lossy", {{"compress_type", "lossy"}}, {"-lossy", "-dng1.7", "-cr15.3", "-fl", "-p1"}},
        OptionCase{"lossy_other_case", {{"compress_type", "Lossy"}}, DEFAULT_OPTIONS},
        OptionCase{"lossy_not_text", {{"compress_type", nullptr}}, DEFAULT_OPTIONS},
        OptionCase{
            "embed", {{"embed_raw", true}}, {"-c", "-e", "-dng1.7", "-cr15.3", "-fl", "-p1"}},
        OptionCase{"embed_false_text_is_on",
                   {{"embed_raw", "false"}},
                   {"-c", "-e", "-dng1.7", "-cr15.3", "-fl", "-p1"}},
        OptionCase{"embed_zero", {{"embed_raw", 0}}, DEFAULT_OPTIONS},
        OptionCase{"dng_version_empty", {{"dng_version", ""}}, {"-c", "-cr15.3", "-fl", "-p1"}},
        OptionCase{"dng_version_null", {{"dng_version", nullptr}}, {"-c", "-cr15.3", "-fl", "-p1"}},
        OptionCase{"versions_as_numbers",
                   {{"dng_version", 1.4}, {"cr_version", 12}},
                   {"-c", "-dng1.4", "-cr12", "-fl", "-p1"}},
        OptionCase{"side_text", {{"side_limit", "2048"}}, with_side("2048")},
        OptionCase{"side_blanks_around", {{"side_limit", " 12 "}}, with_side("12")},
        OptionCase{"side_plus_sign", {{"side_limit", "+640"}}, with_side("640")},
        OptionCase{"side_leading_zeros", {{"side_limit", "007"}}, with_side("7")},
        OptionCase{"side_integer", {{"side_limit", 1024}}, with_side("1024")},
        OptionCase{"side_real_cut", {{"side_limit", 3000.7}}, with_side("3000")},
        OptionCase{"side_negative_text", {{"side_limit", "-5"}}, DEFAULT_OPTIONS},
        OptionCase{"side_zero_text", {{"side_limit", "0"}}, DEFAULT_OPTIONS},
        OptionCase{"side_not_a_number", {{"side_limit", "abc"}}, DEFAULT_OPTIONS},
        OptionCase{"side_decimal_text", {{"side_limit", "12.5"}}, DEFAULT_OPTIONS},
        OptionCase{"side_number_then_text", {{"side_limit", "12px"}}, DEFAULT_OPTIONS},
        OptionCase{"side_sign_alone", {{"side_limit", " - "}}, DEFAULT_OPTIONS},
        OptionCase{"side_zero", {{"side_limit", 0}}, DEFAULT_OPTIONS},
        OptionCase{"side_real_below_one", {{"side_limit", 0.9}}, DEFAULT_OPTIONS},
        OptionCase{"side_negative", {{"side_limit", -300}}, DEFAULT_OPTIONS},
        OptionCase{"side_empty", {{"side_limit", ""}}, DEFAULT_OPTIONS},
        OptionCase{"side_blank", {{"side_limit", "   "}}, DEFAULT_OPTIONS},
        OptionCase{"side_null", {{"side_limit", nullptr}}, DEFAULT_OPTIONS},
        OptionCase{"side_huge_text",
                   {{"side_limit", "99999999999999999999999"}},
                   with_side("99999999999999999999999")},
        OptionCase{"side_huge_real", {{"side_limit", 1e20}}, with_side("100000000000000000000")},
        OptionCase{"side_largest_unsigned",
                   {{"side_limit", 18446744073709551615ULL}},
                   with_side("18446744073709551615")},
        OptionCase{"side_two_signs", {{"side_limit", "+-5"}}, DEFAULT_OPTIONS},
        OptionCase{"side_negative_zero", {{"side_limit", "-0"}}, DEFAULT_OPTIONS},
        OptionCase{"fast_load_off", {{"fast_load", false}}, {"-c", "-dng1.7", "-cr15.3", "-p1"}},
        // The word false written as text is still a non-empty text, so the option stays on.
        OptionCase{"fast_load_false_text", {{"fast_load", "false"}}, DEFAULT_OPTIONS},
        OptionCase{
            "fast_load_empty_text", {{"fast_load", ""}}, {"-c", "-dng1.7", "-cr15.3", "-p1"}},
        OptionCase{"mp", {{"mp", 1}}, {"-c", "-dng1.7", "-cr15.3", "-fl", "-mp", "-p1"}},
        OptionCase{"preview_p0", {{"preview", "p0"}}, {"-c", "-dng1.7", "-cr15.3", "-fl", "-p0"}},
        OptionCase{"preview_p2", {{"preview", "p2"}}, {"-c", "-dng1.7", "-cr15.3", "-fl", "-p2"}},
        OptionCase{"preview_p3", {{"preview", "p3"}}, {"-c", "-dng1.7", "-cr15.3", "-fl"}},
        OptionCase{"preview_upper", {{"preview", "P1"}}, {"-c", "-dng1.7", "-cr15.3", "-fl"}},
        OptionCase{"preview_empty", {{"preview", ""}}, {"-c", "-dng1.7", "-cr15.3", "-fl"}},
        OptionCase{"preview_null", {{"preview", nullptr}}, {"-c", "-dng1.7", "-cr15.3", "-fl"}}),
    label_of);

// GoogleTest builds a new fixture for each test, so each gets its own folder.
class FindConverterTest : public ::testing::Test {
protected:
    testing::TempDir dir;
};

TEST_F(FindConverterTest, ReturnsAnExistingProvidedPathUnchanged) {
    testing::write_file(dir / "conv.exe", "#!/bin/sh\n");
    // The doubled slash and the dot would vanish if the path were normalized; the result must be
    // the text as given.
    const std::string written = dir.path().string() + "//./conv.exe";
    EXPECT_EQ(find_adobe_dng_converter(written), written);
}

TEST_F(FindConverterTest, AcceptsAFolder) {
    // Existence is all that is asked of a provided path, so a folder passes here; trying to run it
    // fails only later.
    const std::string folder = dir.path().string();
    EXPECT_EQ(find_adobe_dng_converter(folder), folder);
}

TEST_F(FindConverterTest, MissingOrEmptyPathFallsBackToTheDefaultLocations) {
    // None of the default locations exists on a test machine.
    for (const auto& location : default_converter_locations())
        ASSERT_FALSE(std::filesystem::exists(location)) << location;
    EXPECT_EQ(find_adobe_dng_converter((dir / "missing.exe").string()), std::nullopt);
    // The link itself is there, but its target is not. The check has to follow links, or this path
    // would be returned.
    std::filesystem::create_symlink(dir / "missing.exe", dir / "dangling.exe");
    EXPECT_EQ(find_adobe_dng_converter((dir / "dangling.exe").string()), std::nullopt);
    EXPECT_EQ(find_adobe_dng_converter(""), std::nullopt);
    EXPECT_EQ(find_adobe_dng_converter(), std::nullopt);
}

TEST(DefaultConverterLocations, AreTheThreeAdobeInstallPathsFirst) {
    const std::vector<std::string> locations = default_converter_locations();
    // Further locations may follow, so only the first three and their order are fixed.
    ASSERT_GE(locations.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(locations.begin(), locations.begin() + 3),
              (std::vector<std::string>{
                  R"(C:\Program Files\Adobe\Adobe DNG Converter\Adobe DNG Converter.exe)",
                  R"(C:\Program Files\Adobe\Adobe DNG Converter.exe)",
                  R"(C:\Program Files (x86)\Adobe\Adobe DNG Converter\Adobe DNG Converter.exe)"}));
}

// A hung converter is ended with every process it started, by its time limit or by a stop once
// the grace period is over; a converter that ends in time is left alone.
TEST(RunConverter, LimitsEndAHungConverterWithItsWholeProcessGroup) {
    using namespace std::chrono_literals;
    using Seconds = std::chrono::duration<double>;
    // Infinity switches the time limit off, so in the stop case only the stop can end the run.
    constexpr double NO_LIMIT = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        const char* hang;  // FAKE_DNG_HANG, or nothing for a converter that takes 200 ms
        double time_limit;
        bool stop;
        ConverterEnd ended;
        Seconds earliest;  // the end comes no sooner
    };
    // In the stop cases the flag is already set when the run starts, so the end is due after the
    // grace period of 0.4 s. The third case shows that a distant time limit of 30 s does not delay
    // it. In the last one the converter needs 0.2 s, less than the grace, and so must finish
    // normally although a stop was asked for.
    const std::vector<Case> cases = {
        {"time_limit", "tree", 0.5, false, ConverterEnd::TimedOut, 0.5s},
        {"stop", "tree", NO_LIMIT, true, ConverterEnd::Stopped, 0.4s},
        {"stop_before_the_limit", "1", 30.0, true, ConverterEnd::Stopped, 0.4s},
        {"done_within_the_grace", nullptr, 5.0, true, ConverterEnd::Exited, 0.2s},
    };
    testing::TempDir dir;
    const testing::ProcessSweep sweep(dir.path().string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own source path. It is passed to the converter and serves below to
        // find leftover processes, so a process from one case is not blamed on another.
        const std::string source = (dir / (std::string(c.name) + ".CR2")).string();
        testing::write_file(source, "raw");
        // Both variables must be set before the run, as the converter reads them from its
        // environment. Being local to the loop body, they are gone before the next case; a hang
        // left set would keep the last case from ending by itself.
        std::optional<testing::ScopedEnv> hang;
        std::optional<testing::ScopedEnv> sleep;
        if (c.hang) {
            hang.emplace("FAKE_DNG_HANG", c.hang);
        } else {
            sleep.emplace("FAKE_DNG_SLEEP_MS", "200");
        }
        // limits holds only a pointer to this flag, so the flag must outlive the call.
        std::atomic<bool> stop{c.stop};
        ConverterLimits limits;
        limits.time_limit_seconds = c.time_limit;
        limits.stop = &stop;
        // The two grace periods add up to 0.7 s, which leaves room below the upper bound of 1.9 s
        // for the stop cases.
        limits.stop_grace = 400ms;
        limits.term_grace = 300ms;

        // The steady clock is not moved by changes to the system time, which could break both
        // bounds.
        const auto started = std::chrono::steady_clock::now();
        const ConverterRun run = run_converter(testing::fake_converter_path(),
                                               {"-d", dir.path().string(), source}, limits);
        const Seconds took = std::chrono::steady_clock::now() - started;

        EXPECT_EQ(run.ended, c.ended);
        EXPECT_GE(took, c.earliest);
        // The slack of 1.5 s allows for a slow machine yet stays far below the 30 s limit of the
        // third case.
        EXPECT_LT(took, c.earliest + 1.5s);
        // A run that was cut off has no exit code of its own and reports -1.
        EXPECT_EQ(run.exit_code, c.ended == ConverterEnd::Exited ? 0 : -1);
        EXPECT_TRUE(testing::processes_left_with_argument(source, 1s).empty());
    }
    // The limit is a real, but whole seconds are written without a decimal part: 1800, not 1800.0.
    EXPECT_EQ(converter_end_note(ConverterEnd::TimedOut, ConverterLimits{1800.0}),
              "converter timed out after 1800 s");
}

}  // namespace
}  // namespace tessivar
