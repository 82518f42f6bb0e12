/*
 * Checks the command line's pure parts without starting a job: how events become text or JSON
 * lines, how arguments are parsed, which exit status a run earns and what the progress bar draws.
 * Most tests walk a table of inputs and expected values, so a new case is usually one more row.
 * Time is passed to the progress bar as a value, so its rates come out exact with no waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/event_format.h"
#include "cli/job_outcome.h"
#include "cli/progress_bar.h"

namespace {

using namespace tessivar;
using namespace tessivar::cli;
using namespace std::chrono_literals;

// The fixed "a" and "adobe" are the result's second field and its note. The JSON lines show both,
// the text lines only the note.
EngineEvent result_event(FileOutcome status, double duration, std::string src = "a/IMG_1.CR2") {
    return EngineEvent::file_result({std::move(src), "a", status, "adobe", duration});
}

TEST(EventFormat, TextLines) {
    struct Case {
        EngineEvent event;
        std::optional<std::string> line;
    };
    // A progress event has no text line at all, which is different from an empty one. The duration
    // 0.25 is exact in binary and lies halfway between two results, so it goes to the even digit
    // and prints 0.2.
    const std::vector<Case> cases = {
        {EngineEvent::log("File trovati: 3"), "File trovati: 3"},
        {EngineEvent::status(JobEnd::Completed), "STATUS: Completato"},
        {EngineEvent::progress(1, 3), std::nullopt},
        {result_event(FileOutcome::Converted, 0.04), "CONVERTED: a/IMG_1.CR2 -> adobe (0.0s)"},
        {result_event(FileOutcome::Error, 12.345), "ERROR: a/IMG_1.CR2 -> adobe (12.3s)"},
        {result_event(FileOutcome::Copied, 0.25, "vacanze/perché.jpg"),
         "COPIED: vacanze/perché.jpg -> adobe (0.2s)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_line(c.event), c.line);
}

// Whatever a file name or a note holds, each event stays one line of the text output, and no
// control sequence reaches the terminal; ordinary UTF-8 passes unchanged.
TEST(EventFormat, TextLinesEscapeControlCharacters) {
    struct Case {
        EngineEvent event;
        std::string line;
    };
    const std::vector<Case> cases = {
        {result_event(FileOutcome::Copied, 0.0, "a/two\nlines.jpg"),
         "COPIED: a/two\\nlines.jpg -> adobe (0.0s)"},
        {result_event(FileOutcome::Copied, 0.0, "a/cr\rtab\t.jpg"),
         "COPIED: a/cr\\rtab\\t.jpg -> adobe (0.0s)"},
        {result_event(FileOutcome::Copied, 0.0, "a/\x1b[31mred\x7f\x01.jpg"),
         "COPIED: a/\\x1b[31mred\\x7f\\x01.jpg -> adobe (0.0s)"},
        {result_event(FileOutcome::Copied, 0.0, "a/c1\xc2\x85\xc2\x9b.jpg"),
         "COPIED: a/c1\\u0085\\u009b.jpg -> adobe (0.0s)"},
        {result_event(FileOutcome::Copied, 0.0, "a/latin1\xe9\x9b.jpg"),
         "COPIED: a/latin1\\xe9\\x9b.jpg -> adobe (0.0s)"},
        {result_event(FileOutcome::Copied, 0.0, "città/perché ⚠️ \\x.jpg"),
         "COPIED: città/perché ⚠️ \\x.jpg -> adobe (0.0s)"},
        {EngineEvent::file_result({"a.jpg", ".", FileOutcome::Error, "first\nsecond", 0.0}),
         "ERROR: a.jpg -> first\\nsecond (0.0s)"},
        {EngineEvent::log("Errore su a\nb.jpg"), "Errore su a\\nb.jpg"},
        {EngineEvent::status(JobEnd::WineMissing), "STATUS: Errore: Wine non trovato"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_line(c.event), c.line);
}

TEST(EventFormat, JsonLines) {
    struct Case {
        EngineEvent event;
        std::string line;
    };
    // Each line is an array that starts with the event's kind. Durations keep their decimal point
    // even when zero, and non-ASCII text is written as it is. A byte that is not UTF-8 becomes
    // U+FFFD, the bytes ef bf bd, because JSON must be valid Unicode; the text format shows such a
    // byte as \xff instead.
    const std::vector<Case> cases = {
        {EngineEvent::log("Backup avviato: a -> b"), R"(["log","Backup avviato: a -> b"])"},
        {EngineEvent::status(JobEnd::Interrupted), R"(["status","Interrotto"])"},
        {EngineEvent::progress(0, 1000000), R"(["progress",0,1000000])"},
        {result_event(FileOutcome::Skipped, 0.0),
         R"(["result","a/IMG_1.CR2","a","skipped","adobe",0.0])"},
        {result_event(FileOutcome::Converted, 1.5),
         R"(["result","a/IMG_1.CR2","a","converted","adobe",1.5])"},
        {EngineEvent::log("⚠️ \"q\"\n"), "[\"log\",\"⚠️ \\\"q\\\"\\n\"]"},
        {EngineEvent::log("bad\xff name"), "[\"log\",\"bad\xef\xbf\xbd name\"]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_line(c.event), c.line);
}

TEST(EventFormat, OneDecimal) {
    // 2.25 is an exact tie and goes to the even digit, 2.2. Rounding may carry into the whole
    // part, as 59.99 does to 60.0.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0.0"},  {0.04, "0.0"},   {0.06, "0.1"},
        {2.25, "2.2"}, {59.99, "60.0"}, {1234.5678, "1234.6"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(format_one_decimal(value), text) << value;
}

TEST(CliOptions, Arguments) {
    using Action = ParsedArgs::Action;
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string config;
        bool resume;
        bool json;
    };
    // Help wins over an unknown option that follows it. An empty configuration name is refused in
    // both spellings, and so is a bare file name without --config.
    const std::vector<Case> cases = {
        {{}, Action::Run, "config.json", false, false},
        {{"--json", "--resume"}, Action::Run, "config.json", true, true},
        {{"--config", "nas.json"}, Action::Run, "nas.json", false, false},
        {{"--config=nas.json", "--json"}, Action::Run, "nas.json", false, true},
        {{"--help"}, Action::Help, "config.json", false, false},
        {{"-h", "--bogus"}, Action::Help, "config.json", false, false},
        {{"--config"}, Action::UsageError, "config.json", false, false},
        {{"--config="}, Action::UsageError, "config.json", false, false},
        {{"--config", ""}, Action::UsageError, "config.json", false, false},
        {{"--verbose"}, Action::UsageError, "config.json", false, false},
        {{"-j"}, Action::UsageError, "config.json", false, false},
        {{"config.json"}, Action::UsageError, "config.json", false, false},
    };
    for (const auto& c : cases) {
        const ParsedArgs parsed = parse_args(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(parsed.action, c.action) << label;
        // A refused command line only has to carry a message. Its options are not compared, so the
        // last three columns of those rows have no effect.
        if (c.action == Action::UsageError) {
            EXPECT_FALSE(parsed.error.empty()) << label;
            continue;
        }
        EXPECT_EQ(parsed.options.config, c.config) << label;
        EXPECT_EQ(parsed.options.resume, c.resume) << label;
        EXPECT_EQ(parsed.options.json, c.json) << label;
    }
}

TEST(CliOptions, ConverterTimeout) {
    struct Case {
        std::vector<std::string> args;
        std::optional<double> seconds;  // nothing: refused, unless `accepted`
        bool accepted;
    };
    // Without the option the value stays empty and the run is accepted, which is why `accepted` is
    // a column of its own. Only plain positive decimals pass: 1e3 is refused although it is a
    // finite number, as are zero, a unit, a leading space, inf and nan. An option in the value's
    // place, as in the last row, is refused too.
    const std::vector<Case> cases = {
        {{}, std::nullopt, true},
        {{"--converter-timeout", "30"}, 30.0, true},
        {{"--converter-timeout=0.5", "--json"}, 0.5, true},
        {{"--converter-timeout", "1e3"}, std::nullopt, false},
        {{"--converter-timeout"}, std::nullopt, false},
        {{"--converter-timeout="}, std::nullopt, false},
        {{"--converter-timeout", "0"}, std::nullopt, false},
        {{"--converter-timeout", "-5"}, std::nullopt, false},
        {{"--converter-timeout", "10s"}, std::nullopt, false},
        {{"--converter-timeout", " 10"}, std::nullopt, false},
        {{"--converter-timeout", "inf"}, std::nullopt, false},
        {{"--converter-timeout", "nan"}, std::nullopt, false},
        {{"--converter-timeout", "1e999"}, std::nullopt, false},
        {{"--converter-timeout", "--json"}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const ParsedArgs parsed = parse_args(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        if (!c.accepted) {
            EXPECT_EQ(parsed.action, ParsedArgs::Action::UsageError) << label;
            // The message must name the option, so that a failure for some other reason does not
            // pass the test.
            EXPECT_NE(parsed.error.find("--converter-timeout"), std::string::npos)
                << label << ": " << parsed.error;
            continue;
        }
        EXPECT_EQ(parsed.action, ParsedArgs::Action::Run) << label;
        EXPECT_EQ(parsed.options.overrides.converter_timeout_seconds, c.seconds) << label;
    }
}

TEST(JobOutcome, ExitStatuses) {
    struct Case {
        std::vector<EngineEvent> events;
        bool interrupted;
        int exit_status;
    };
    // 0 stands for a clean end, including one with nothing to do, 1 for a completed job with a
    // failed file, 2 for a job that did not run properly and 3 for an interruption. The
    // interruption outranks a failed file: an error result followed by Interrupted gives 3, not 1.
    // A run without any status event gives 2, as when the engine is already running.
    const std::vector<Case> cases = {
        {{result_event(FileOutcome::Converted, 1.0), EngineEvent::status(JobEnd::Completed)},
         false,
         0},
        {{EngineEvent::log("Nessun file da elaborare"), EngineEvent::status(JobEnd::Ready)},
         false,
         0},
        {{result_event(FileOutcome::Error, 1.0), EngineEvent::status(JobEnd::Completed)}, false, 1},
        {{EngineEvent::status(JobEnd::SourceInvalid)}, false, 2},
        {{EngineEvent::status(JobEnd::ConverterMissing)}, false, 2},
        {{EngineEvent::log("Errore job: disk full"), EngineEvent::status(JobEnd::Failed)},
         false,
         2},
        {{EngineEvent::log("Engine già in esecuzione")}, false, 2},
        {{result_event(FileOutcome::Error, 1.0), EngineEvent::status(JobEnd::Interrupted)},
         false,
         3},
        {{result_event(FileOutcome::Converted, 1.0), EngineEvent::status(JobEnd::Completed)},
         true,
         3},
        // A verification's own ends are no clean end of a backup.
        {{EngineEvent::status(JobEnd::ProblemsFound)}, false, 2},
        {{EngineEvent::status(JobEnd::TimeLimitReached)}, false, 2},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        JobOutcome outcome;
        for (const auto& event : cases[i].events)
            outcome.note(event);
        // Noted after the events, so the row with a completed job shows that an interruption still
        // turns its 0 into 3.
        if (cases[i].interrupted) outcome.note_interrupted();
        EXPECT_EQ(outcome.exit_status(), cases[i].exit_status) << "case " << i;
    }
}

TEST(ProgressBar, ShowsCounterRateAndTimeLeft) {
    // One hour past the clock's epoch, so no time used here equals a default time point.
    const auto start = ProgressClock::time_point{} + 1h;
    ProgressBar bar;
    bar.update(0, 200, start);
    // With no file done there is neither a rate nor a time left. The bar takes what the text
    // leaves: 35 of the 60 columns are text, and 25 hold the brackets and 23 dashes.
    EXPECT_EQ(bar.render(start, 60),
              "[" + std::string(23, '-') + "] 0/200 files  -- files/s  ETA --:--");

    bar.update(50, 200, start + 10s);
    const std::string line = bar.render(start + 10s, 60);
    // 50 files in 10 s make 5.0 a second, and the remaining 150 need 30 s. The text now takes 36
    // columns, leaving 22 cells; a quarter of them is 5.5, rounded down to 5.
    EXPECT_EQ(line, "[#####-----------------] 50/200 files  5.0 files/s  ETA 0:30");
    // In 30 columns the bar is dropped and the 35 columns of text are cut at the width, here just
    // after ETA.
    EXPECT_EQ(bar.render(start + 10s, 30), "50/200 files  5.0 files/s  ETA");

    bar.update(200, 200, start + 20s);
    // The rate is the average from the start to the last update, 200 files in 20 s. Drawing 30 s
    // later does not lower it to 4.0.
    EXPECT_EQ(bar.render(start + 50s, 60),
              "[####################] 200/200 files  10.0 files/s  ETA 0:00");
}

TEST(ProgressBar, ClockTexts) {
    // Fractions of a second are dropped and a negative time shows as zero. Minutes get a leading
    // zero only when hours stand before them: 725 s is 12:05, and 3723 s is 1:02:03.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0:00"}, {7.4, "0:07"}, {725, "12:05"}, {3723, "1:02:03"}, {-3, "0:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(format_clock(seconds), text) << seconds;
}

}  // namespace
