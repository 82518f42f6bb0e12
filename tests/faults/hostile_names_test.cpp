// File names that Linux allows and careless code does not: blanks, quotes, leading dashes,
// line breaks, bytes that are no UTF-8, very long names, deep trees, both Unicode forms.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/json_events.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tessivar::faults;
using tessivar::ConfigRecord;
using tessivar::testing::read_file;
using tessivar::testing::write_file;

namespace {

const std::vector<std::string> HOSTILE_NAMES = {
    "with blank.jpg",
    "quote\"double.jpg",
    "quote'single.CR2",
    "-leading-dash.jpg",
    "--help.NEF",
    "line\nbreak.jpg",
    "tab\there.CR2",
    "back\\slash.jpg",
    "$(touch pwned).CR2",
    "*?[glob].jpg",
    "caf\xc3\xa9.jpg",   // é composed
    "cafe\xcc\x81.jpg",  // e + combining acute
    "bad\xff\xfe.jpg",   // no UTF-8
    std::string(251, 'L') + ".jpg",
};

bool valid_utf8(const std::string& text) {
    try {
        [[maybe_unused]] auto dumped = nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace

TEST(HostileNames, EveryNameIsBackedUpAndEveryOutputStaysValid) {
    InjectedFault fault;
    Workspace ws;
    auto rng = seeded_rng();
    fs::path deep = ws.src();
    for (int level = 0; level < 40; ++level)
        deep /= "level " + std::to_string(level);
    for (const auto& name : HOSTILE_NAMES) {
        write_random_file(ws.src() / name, 3'000, rng());
        write_random_file(ws.src() / ("dir " + name.substr(0, 40)) / "inner.jpg", 1'000, rng());
    }
    write_random_file(deep / "deepest.CR2", 2'000, rng());
    const std::size_t file_count = source_files(ws).size();

    const CliOutcome run = run_cli(ws.root(), {"--json"});
    const JsonReport report = parse_json_output(run.out);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_TRUE(report.all_valid) << "not JSON: " << report.first_invalid_line;
    EXPECT_EQ(report.results.size(), file_count);
    for (const auto& name : HOSTILE_NAMES) {
        if (valid_utf8(name)) {
            EXPECT_NE(report.find((ws.src() / name).string()), nullptr) << name;
        }
    }
    EXPECT_FALSE(fs::exists(ws.root() / "pwned")) << "a name reached a shell";
    EXPECT_FALSE(fs::exists(ws.src() / "pwned")) << "a name reached a shell";

    const CliOutcome again = run_cli(ws.root());
    EXPECT_EQ(again.exit_status, 0) << again.out << again.err;
    expect_everything_backed_up(ws, fault);
}

// With a relative source of ".", a listed path is the bare name; a name that starts with a dash
// must still reach the converter as a file, not as an option.
TEST(HostileNames, LeadingDashNeverReachesTheConverterAsAnOption) {
    InjectedFault fault;
    Workspace ws;
    write_file(ws.src() / "-d.CR2", "raw that looks like an option");
    const fs::path args_log = ws.root() / "converter-args.txt";
    tessivar::ConfigRecord cfg = ws.config();
    cfg["source"] = ".";
    write_file(ws.src() / "config.json", cfg.dump(2));

    const CliOutcome run = run_cli(ws.src(), {}, {{"FAKE_DNG_ARGS_LOG", args_log.string()}});
    fs::remove(ws.src() / "config.json");
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    ASSERT_TRUE(fs::exists(args_log));
    const std::vector<std::string> calls = lines_of(read_file(args_log));
    ASSERT_EQ(calls.size(), 1u);
    const std::string last_argument = calls[0].substr(calls[0].rfind(' ') + 1);
    EXPECT_NE(last_argument.front(), '-') << calls[0];
    fault.files_lost(check_everything_backed_up(ws).lost);
}

// Folders nested past the system's path length limit: the files down there cannot be reached by
// their full path, and must be reported rather than left out without a word.
TEST(HostileNames, TreeDeeperThanThePathLimitIsReportedNotSkipped) {
    InjectedFault fault;
    Workspace ws;
    write_file(ws.src() / "shallow.jpg", "near the top");
    const std::string component(200, 'd');
    int dir = ::open(ws.src().c_str(), O_RDONLY | O_DIRECTORY);
    std::string deep_path = ws.src().string();
    for (int level = 0; level < 24 && dir >= 0; ++level) {
        ::mkdirat(dir, component.c_str(), 0755);
        const int next = ::openat(dir, component.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(dir);
        dir = next;
        deep_path += "/" + component;
    }
    ASSERT_GE(dir, 0);
    const int file = ::openat(dir, "deep.jpg", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
    ::close(dir);
    ASSERT_GT(deep_path.size(), static_cast<std::size_t>(PATH_MAX));

    CliChild child(ws.root(), {"--json"});
    const CliOutcome run = child.wait_or_kill(120s);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0) << run.err;
    const JsonReport report = parse_json_output(run.out);
    EXPECT_TRUE(report.all_valid);
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    const std::string deep_file = deep_path + "/deep.jpg";
    bool accounted = false;
    for (const auto& result : report.results) {
        const bool covers = deep_file.rfind(result.src, 0) == 0;
        accounted = accounted || (covers && result.status == "error");
    }
    EXPECT_TRUE(accounted) << "the deep file was left out without a word";
    EXPECT_EQ(read_file(ws.dest() / "shallow.jpg"), "near the top");
}

// Paths with quotes, blanks and letters beyond ASCII survive the configuration file's rewrite.
TEST(HostileNames, ConfigurationWithUnusualPathsRewritesAsValidAscii) {
    InjectedFault fault;
    Workspace ws;
    const fs::path source = ws.root() / "Foto \"2024\" \xc3\xbc \xe2\x9c\x93 'x'";
    write_file(source / "a.jpg", "picture");
    ws.set({{"source", source.string()}, {"paused_job", true}});

    const CliOutcome run = run_cli(ws.root(), {"--resume"});
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    const std::string text = read_file(ws.config_file());
    for (unsigned char c : text)
        ASSERT_LT(c, 0x80) << "the configuration file is not pure ASCII";
    const auto reread = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(reread.at("source"), source.string());
    EXPECT_EQ(reread.at("paused_job"), false);
    EXPECT_EQ(read_file(ws.dest() / "a.jpg"), "picture");
}

// A failure about a file whose name is no UTF-8 reaches the log file and the events: both must
// stay valid text, whatever the name holds.
TEST(HostileNames, FailuresAboutNonUtf8NamesKeepLogAndEventsValid) {
    InjectedFault fault;
    Workspace ws;
    const std::string name = "broken\xff\xfe name.jpg";
    // A named pipe makes the copy fail, so the name appears in an error line of the log.
    ASSERT_EQ(::mkfifo((ws.src() / name).c_str(), 0644), 0);
    tessivar::testing::write_file(ws.src() / "fine.jpg", "fine");

    CliChild child(ws.root(), {"--json"});
    const CliOutcome run = child.wait_or_kill(60s);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    const JsonReport report = parse_json_output(run.out);
    EXPECT_TRUE(report.all_valid) << report.first_invalid_line;
    ASSERT_TRUE(fs::exists(ws.log_file()));
    const std::string log = read_file(ws.log_file());
    for (const auto& line : lines_of(log))
        EXPECT_TRUE(valid_utf8(line)) << "log line is no valid text: " << line;
    EXPECT_EQ(read_file(ws.dest() / "fine.jpg"), "fine");
}
