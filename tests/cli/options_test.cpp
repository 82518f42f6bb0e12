/*
 * Checks the command-line parser without running a job: each test hands arguments to parse_args or
 * reads the texts that describe the options. An accepted line yields Action::Run with overrides
 * holding just the settings it named; a refused one yields Action::UsageError and a message that
 * begins with what is at fault. TempDir supplies real files and folders, since the parser looks at
 * the disk for SOURCE and --converter. The help text and the manual page are held to the same
 * option table.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/option_table.h"
#include "support/test_support.h"

namespace {

using namespace tessivar;
using namespace tessivar::cli;
using namespace tessivar::testing;
using Action = ParsedArgs::Action;

// Settings are compared whole, so an option that wrote a key it was not given would fail its row.
// No arguments must give an empty object, not the defaults.
TEST(CliOptions, EachOptionOverridesItsSettingForThisRun) {
    TempDir root;
    write_file(root / "photos" / "a.jpg", "jpeg");
    const std::string photos = (root / "photos").string();
    const std::string converter = fake_converter_path();
    // Rows fill the fields by position, so one that sets quiet has to spell out the timeout before
    // it as nullopt.
    struct Case {
        std::vector<std::string> args;
        ConfigRecord settings;
        std::optional<double> converter_timeout = std::nullopt;
        bool quiet = false;
    };
    // --copy states the whole set: `xmp,media` turns those two on and writes false for the other
    // two. Given twice, the last one wins, so `none` clears all four. After `--`, `-odd-name` is a
    // destination and not an option.
    const std::vector<Case> cases = {
        {{}, ConfigRecord::object()},
        {{photos, "backup"}, {{"source", photos}, {"dest", "backup"}}},
        {{"--", photos, "-odd-name"}, {{"source", photos}, {"dest", "-odd-name"}}},
        {{"--dry-run"}, {{"dry_run", true}}},
        {{"-n", "--workers", "8"}, {{"dry_run", true}, {"workers", 8}}},
        {{"--workers=1"}, {{"workers", 1}}},
        {{"--converter", converter}, {{"adobe", converter}}},
        {{"--copy", "xmp,media"},
         {{"copy_jpg_only", false},
          {"copy_xmp_acr", true},
          {"copy_dng", false},
          {"copy_other_media", true}}},
        {{"--copy=jpg,xmp,dng,media", "--copy", "none"},
         {{"copy_jpg_only", false},
          {"copy_xmp_acr", false},
          {"copy_dng", false},
          {"copy_other_media", false}}},
        {{"--converter-timeout", "90"}, ConfigRecord::object(), 90.0},
        {{"--converter-timeout=0.5"}, ConfigRecord::object(), 0.5},
        {{"-q"}, ConfigRecord::object(), std::nullopt, true},
        {{photos, "backup", "usb"},
         {{"source", photos}, {"dest", "backup"}, {"second_dest", "usb"}}},
        {{"--second-dest", "usb"}, {{"second_dest", "usb"}}},
        {{"--quiet", "--json", photos, "backup"},
         {{"source", photos}, {"dest", "backup"}},
         std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        const ParsedArgs parsed = parse_args(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        ASSERT_EQ(parsed.action, Action::Run) << label << ": " << parsed.error;
        EXPECT_EQ(parsed.options.overrides.settings, c.settings) << label;
        EXPECT_EQ(parsed.options.overrides.converter_timeout_seconds, c.converter_timeout) << label;
        EXPECT_EQ(parsed.options.quiet, c.quiet) << label;
    }
}

TEST(CliOptions, WrongValuesAreUsageErrorsThatNameTheOption) {
    TempDir root;
    write_file(root / "photos" / "a.jpg", "jpeg");
    const std::string photos = (root / "photos").string();
    const std::string a_file = (root / "photos" / "a.jpg").string();
    // Each row pairs arguments with the start of the expected message. The quoted value pins the
    // piece at fault: in `jpg,raw` that is `raw`, and in `jpg,` it is the empty item after the
    // comma.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--workers", "abc"}, "--workers: 'abc' "},
        {{"--workers", "0"}, "--workers: '0' "},
        {{"--workers", "-2"}, "--workers: '-2' "},
        {{"--workers=257"}, "--workers: '257' "},
        {{"--workers", "4x"}, "--workers: '4x' "},
        {{"--workers"}, "--workers needs N"},
        {{"--copy", "foo"}, "--copy: 'foo' "},
        {{"--copy", "jpg,raw"}, "--copy: 'raw' "},
        {{"--copy", "jpg,"}, "--copy: '' "},
        {{"--copy="}, "--copy: '' "},
        {{"--converter", (root / "nothing").string()}, "--converter: no such file: "},
        {{"--converter", photos}, "--converter: no such file: "},
        {{"--converter-timeout", "0"}, "--converter-timeout: '0' "},
        {{"--converter-timeout", "soon"}, "--converter-timeout: 'soon' "},
        {{"--converter-timeout", "inf"}, "--converter-timeout: 'inf' "},
        {{"--dry-run=yes"}, "--dry-run takes no value"},
        {{"--config="}, "--config: "},
        {{"--fast"}, "unknown option: --fast"},
        {{photos}, "SOURCE and DEST go together"},
        {{(root / "nothing").string(), "backup"}, "SOURCE: no such folder: "},
        {{a_file, "backup"}, "SOURCE: no such folder: "},
        {{"", "backup"}, "SOURCE: "},
        {{photos, ""}, "DEST: "},
        {{photos, "backup", "usb", "more"}, "unexpected argument: more"},
        {{photos, "backup", ""}, "SECOND_DEST: "},
        {{"--second-dest", "usb", photos, "backup", "nas"}, "SECOND_DEST and --second-dest"},
        {{"--second-dest="}, "--second-dest: "},
    };
    for (const auto& [args, error_start] : cases) {
        const ParsedArgs parsed = parse_args(args);
        const std::string label = ::testing::PrintToString(args);
        EXPECT_EQ(parsed.action, Action::UsageError) << label;
        // rfind with position 0 can match nowhere but at the start, so this is a starts-with test
        // and leaves the rest of the message open.
        EXPECT_EQ(parsed.error.rfind(error_start, 0), 0u) << label << ": " << parsed.error;
    }
}

// An option added to option_table() makes this test fail until both the help text and the manual
// page name it.
TEST(CliOptions, HelpAndManualListEveryOption) {
    const std::string manual = read_file(TESSIVAR_CLI_MANUAL);
    const std::string_view help = usage_text();
    for (const CommandOption& option : option_table()) {
        EXPECT_NE(help.find(option.name), std::string::npos) << option.name;
        std::string in_roff;  // roff writes each hyphen of an option as \-
        for (const char c : option.name)
            in_roff += c == '-' ? std::string("\\-") : std::string(1, c);
        // The manual must set the name in bold: `--copy` is looked for as `\fB\-\-copy\fR`.
        EXPECT_NE(manual.find("\\fB" + in_roff + "\\fR"), std::string::npos) << option.name;
    }
    for (const std::string_view status : {"64", "crontab", "NAS"}) {
        EXPECT_NE(help.find(status), std::string::npos) << status;
        EXPECT_NE(manual.find(status), std::string::npos) << status;
    }
}

// Either tail would be a usage error on its own: abc is no number, and a lone operand lacks its
// DEST.
TEST(CliOptions, HelpAndVersionAnswerWhateverFollows) {
    EXPECT_EQ(parse_args({"--version", "--workers", "abc"}).action, Action::Version);
    EXPECT_EQ(parse_args({"-h", "no-such-folder"}).action, Action::Help);
}

}  // namespace
