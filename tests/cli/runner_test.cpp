/*
 * Runs tessivar-cli as a child process in a temporary folder and judges it from outside, by its
 * exit status, its two output streams and the files it leaves. The usual path is that
 * write_small_tree and write_config lay out a job, run_cli runs it to the end, and lines_of splits
 * the output for comparison. The stop and terminal tests use CliProcess instead, because they need
 * the child while it runs or a terminal on its standard error. FAKE_DNG_* variables make the
 * converter fail or take longer. The configuration must be written before the child starts, or the
 * child writes the defaults and refuses the job.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "engine/settings/config.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessivar::ConfigRecord;
using namespace tessivar::testing;

namespace {

// A working folder holding config.json for a job over `root`/src into `root`/dest.
void write_config(const TempDir& root, const ConfigRecord& overrides = ConfigRecord::object()) {
    // update replaces single keys and leaves the rest of job_config as it was: with {"dest", ""}
    // the source is still root/src.
    ConfigRecord cfg = job_config(root.path());
    cfg.update(overrides);
    write_file(root / "config.json", cfg.dump(2));
}

// Many expectations rest on this tree: four files found, two RAW files to convert, one JPEG to
// copy and one text file to skip. A file added here changes the totals in the progress, --quiet
// and terminal tests.
void write_small_tree(const TempDir& root) {
    write_file(root / "src" / "IMG_0001.CR2", "raw one");
    write_file(root / "src" / "2024" / "IMG_0002.NEF", "raw two");
    write_file(root / "src" / "2024" / "view.jpg", "jpeg");
    write_file(root / "src" / "notes.txt", "text");
}

// Counts at any depth below the folder. The extension includes its dot and is compared exactly, so
// `.dng` does not count a `.DNG` file.
std::size_t count_files(const fs::path& folder, const std::string& extension) {
    std::size_t count = 0;
    // recursive_directory_iterator throws on a missing folder; a job that wrote nothing has to
    // count as 0.
    if (!fs::exists(folder)) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == extension) ++count;
    }
    return count;
}

// The whole line must be equal, so `File trovati: 40` does not satisfy a search for `File trovati:
// 4`.
bool contains_line(const std::string& text, const std::string& line) {
    for (const auto& each : lines_of(text)) {
        if (each == line) return true;
    }
    return false;
}

// One run and how it must end. overrides go into config.json while env and args are handed to the
// child, so the rows can tell a bad file (2) from a bad command line (64).
struct ExitCase {
    std::string name;
    bool with_files;
    ConfigRecord overrides;
    Environment env;
    std::vector<std::string> args;
    int exit_status;
    std::string status_line;  // empty: no job runs at all
};

// GoogleTest finds this function by argument-dependent lookup and shows the case's name in
// failures instead of a dump of the struct's bytes.
void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class ExitStatusTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatusTest, EndsWithTheExpectedStatus) {
    const ExitCase& c = GetParam();
    TempDir root;
    // Created even when it stays empty, so that `nothing_to_do` meets a valid source without files
    // and not an invalid one.
    fs::create_directories(root / "src");
    if (c.with_files) write_small_tree(root);
    write_config(root, c.overrides);

    const CliRun run = run_cli(root.path(), c.args, c.env);

    EXPECT_EQ(run.exit_status, c.exit_status) << run.out << run.err;
    // A usage error is found before a job exists, so standard output stays empty and the usage
    // text goes to standard error.
    if (c.status_line.empty()) {
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Usage: tessivar-cli"), std::string::npos) << run.err;
    } else {
        // back() needs a non-empty string, so the test stops here when nothing was printed.
        ASSERT_FALSE(run.out.empty());
        EXPECT_EQ(run.out.back(), '\n');
        EXPECT_TRUE(contains_line(run.out, c.status_line)) << run.out;
    }
}

// Status 0 is a finished job, with or without work; 1 is a finished job with failed files, which
// still prints Completato; 2 is a configuration whose source or destination is refused; 64 is a
// usage error. The same missing folder gives 2 from config.json and 64 from the command line. The
// lambda turns each name into the test's suffix, so names must be unique and keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Runner, ExitStatusTest,
    ::testing::Values(
        ExitCase{"completed", true, ConfigRecord::object(), {}, {}, 0, "STATUS: Completato"},
        ExitCase{"nothing_to_do", false, ConfigRecord::object(), {}, {}, 0, "STATUS: Pronto"},
        ExitCase{"file_errors",
                 true,
                 ConfigRecord::object(),
                 {{"FAKE_DNG_EXIT", "3"}},
                 {},
                 1,
                 "STATUS: Completato"},
        ExitCase{"missing_source",
                 true,
                 ConfigRecord{{"source", "no/such/folder"}},
                 {},
                 {},
                 2,
                 "STATUS: Errore: sorgente non valida"},
        ExitCase{"empty_dest",
                 true,
                 ConfigRecord{{"dest", ""}},
                 {},
                 {},
                 2,
                 "STATUS: Errore: destinazione non valida"},
        ExitCase{"source_is_a_file",
                 true,
                 ConfigRecord{{"source", "src/notes.txt"}},
                 {},
                 {},
                 2,
                 "STATUS: Errore: sorgente non valida"},
        ExitCase{"dest_is_source",
                 true,
                 ConfigRecord{{"dest", "src"}},
                 {},
                 {},
                 2,
                 "STATUS: Errore: destinazione non valida"},
        ExitCase{"dest_holds_source",
                 true,
                 ConfigRecord{{"dest", "."}},
                 {},
                 {},
                 2,
                 "STATUS: Errore: destinazione non valida"},
        ExitCase{"unknown_option", true, ConfigRecord::object(), {}, {"--fast"}, 64, ""},
        ExitCase{"extra_argument", true, ConfigRecord::object(), {}, {"config.json"}, 64, ""},
        ExitCase{"config_without_file", true, ConfigRecord::object(), {}, {"--config"}, 64, ""},
        ExitCase{"zero_converter_timeout",
                 true,
                 ConfigRecord::object(),
                 {},
                 {"--converter-timeout", "0"},
                 64,
                 ""},
        ExitCase{
            "workers_not_a_number", true, ConfigRecord::object(), {}, {"--workers", "abc"}, 64, ""},
        ExitCase{"missing_source_folder",
                 true,
                 ConfigRecord::object(),
                 {},
                 {"no/such/folder", "dest"},
                 64,
                 ""}),
    [](const auto& test_case) { return test_case.param.name; });

TEST(Runner, PrintsOneLinePerEventAndNoProgressLines) {
    TempDir root;
    write_small_tree(root);
    write_config(root);

    const CliRun run = run_cli(root.path(), {});

    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string raw = (root / "src" / "IMG_0001.CR2").string();
    // The pattern spells out one RAW file's path, so a single match is expected although the tree
    // has two. Durations vary and are matched by their shape: digits, one decimal and an `s`.
    const std::regex converted("CONVERTED: " + raw + " -> adobe \\([0-9]+\\.[0-9]s\\)");
    const std::regex copied("COPIED: .*view\\.jpg -> jpg \\([0-9]+\\.[0-9]s\\)");
    int converted_lines = 0;
    int copied_lines = 0;
    for (const auto& line : lines_of(run.out)) {
        // regex_match returns a bool, which adds 1 for a line that matches from end to end.
        converted_lines += std::regex_match(line, converted);
        copied_lines += std::regex_match(line, copied);
        EXPECT_EQ(line.find("progress"), std::string::npos) << line;
    }
    EXPECT_EQ(converted_lines, 1) << run.out;
    EXPECT_EQ(copied_lines, 1) << run.out;
    EXPECT_TRUE(contains_line(
        run.out, "SKIPPED: " + (root / "src" / "notes.txt").string() + " -> ignored ext (0.0s)"))
        << run.out;
    EXPECT_TRUE(contains_line(run.out, "File trovati: 4")) << run.out;
    EXPECT_TRUE(contains_line(run.out, "STATUS: Completato")) << run.out;
    EXPECT_EQ(lines_of(run.out).back(), "Engine terminato.");
}

// Scripts read the text output line by line: a name with a line break must not split its line.
TEST(Runner, TextOutputKeepsANameWithControlCharactersOnOneLine) {
    TempDir root;
    // The name holds a real line break and an ESC byte that begins the terminal sequence for
    // clearing the screen.
    write_file(root / "src" / "two\nlines\x1b[2J.jpg", "jpeg");
    write_config(root);

    const CliRun run = run_cli(root.path(), {});

    ASSERT_EQ(run.exit_status, 0) << run.err;
    // Escaped once for C++ and once for the regex: `\\\\n` here matches a backslash followed by
    // the letter n, which is how the line break must be printed.
    const std::regex copied("COPIED: " + (root / "src").string() +
                            "/two\\\\nlines\\\\x1b\\[2J\\.jpg -> jpg \\([0-9]+\\.[0-9]s\\)");
    int copied_lines = 0;
    for (const auto& line : lines_of(run.out)) {
        copied_lines += std::regex_match(line, copied);
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
    EXPECT_EQ(copied_lines, 1) << run.out;
    EXPECT_EQ(lines_of(run.out).back(), "Engine terminato.");
}

// Reads each output line as a JSON array of its own and checks its shape by the kind in the first
// element: log and status have 2 elements, progress 3 and result 6. A line of another kind fails
// at the assertion for result.
TEST(Runner, JsonModePrintsEveryEventAsOneArray) {
    TempDir root;
    write_small_tree(root);
    write_config(root);

    const CliRun run = run_cli(root.path(), {"--json"});

    ASSERT_EQ(run.exit_status, 0) << run.err;
    // Doubles as the number the next progress event must carry: 0, 1, 2, 3, 4 for four files,
    // which leaves the counter at 5.
    std::size_t progress = 0;
    std::size_t results = 0;
    std::vector<std::string> statuses;
    for (const auto& line : lines_of(run.out)) {
        const auto event = nlohmann::json::parse(line);
        // Ends the test at a line of another shape, since at() with an index throws on a value
        // that is not an array.
        ASSERT_TRUE(event.is_array()) << line;
        ASSERT_TRUE(event.at(0).is_string()) << line;
        const std::string kind = event.at(0);
        if (kind == "log" || kind == "status") {
            ASSERT_EQ(event.size(), 2u) << line;
            EXPECT_TRUE(event.at(1).is_string()) << line;
            if (kind == "status") statuses.push_back(event.at(1));
        } else if (kind == "progress") {
            ASSERT_EQ(event.size(), 3u) << line;
            EXPECT_TRUE(event.at(1).is_number_integer() && event.at(2).is_number_integer());
            EXPECT_EQ(event.at(1), progress) << line;
            EXPECT_EQ(event.at(2), 4) << line;
            ++progress;
        } else {
            ASSERT_EQ(kind, "result") << line;
            ASSERT_EQ(event.size(), 6u) << line;
            for (int field = 1; field <= 4; ++field)
                EXPECT_TRUE(event.at(field).is_string());
            EXPECT_TRUE(event.at(5).is_number_float()) << line;
            ++results;
        }
        // Dumping the parsed event again must give the same bytes, which rules out extra spaces
        // and other spellings of strings or numbers.
        EXPECT_EQ(event.dump(), line) << "not compact";
    }
    EXPECT_EQ(results, 4u);
    EXPECT_EQ(progress, 5u);  // the opening ("progress", 0, total) and one per result
    EXPECT_EQ(statuses, std::vector<std::string>{"Completato"});
    EXPECT_EQ(lines_of(run.out).back(), R"(["log","Engine terminato."])");
}

// A POSIX file name can hold bytes that are not UTF-8, but JSON text cannot. Such bytes must come
// out as the replacement character U+FFFD, written below as its UTF-8 bytes \xef\xbf\xbd.
TEST(Runner, JsonModeSurvivesFileNamesThatAreNotUtf8) {
    TempDir root;
    write_file(root / "src" / "bad\xff\xfe.jpg", "jpeg");
    write_config(root);

    const CliRun run = run_cli(root.path(), {"--json"});

    ASSERT_EQ(run.exit_status, 0) << run.err;
    // Without this flag the test would pass on a run that printed no result at all.
    bool seen = false;
    for (const auto& line : lines_of(run.out)) {
        const auto event = nlohmann::json::parse(line);  // must not throw
        if (event.at(0) == "result") {
            seen = true;
            EXPECT_NE(event.at(1).get<std::string>().find("bad\xef\xbf\xbd"), std::string::npos);
            EXPECT_EQ(event.at(3), "copied");
        }
    }
    EXPECT_TRUE(seen) << run.out;
}

TEST(Runner, MissingConfigFileIsWrittenWithTheDefaults) {
    TempDir root;

    const CliRun default_file = run_cli(root.path(), {});
    // Same folder, other name: the config.json left by the first run must not keep other.json from
    // being written.
    const CliRun named_file = run_cli(root.path(), {"--config", "other.json"});

    // The default source is empty, so the job is refused, after the file was written.
    EXPECT_EQ(default_file.exit_status, 2);
    EXPECT_EQ(named_file.exit_status, 2);
    const std::string defaults = tessivar::format_config(tessivar::DEFAULT_CONFIG);
    EXPECT_EQ(read_file(root / "config.json"), defaults);
    EXPECT_EQ(read_file(root / "other.json"), defaults);
    EXPECT_TRUE(contains_line(default_file.out, "Cartella sorgente non valida: "));
}

// Status 2 is shared with refused jobs. What differs is where the reason appears: on standard
// error, with standard output left empty.
TEST(Runner, FailureToStartIsReportedOnStandardError) {
    TempDir root;
    fs::create_directories(root / "folder.json");

    // A resumed start rewrites the configuration, which cannot replace a folder.
    const CliRun run = run_cli(root.path(), {"--config", "folder.json", "--resume"});

    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("tessivar-cli: "), std::string::npos) << run.err;
}

// The file marks the job as paused. The run must both do the job and write the flag back as false.
TEST(Runner, ResumeClearsThePausedJob) {
    TempDir root;
    write_small_tree(root);
    write_config(root, ConfigRecord{{"paused_job", true}});

    const CliRun run = run_cli(root.path(), {"--resume"});

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(ConfigRecord::parse(read_file(root / "config.json"))["paused_job"], false);
}

TEST(Runner, HelpPrintsTheUsage) {
    TempDir root;

    const CliRun run = run_cli(root.path(), {"--help"});

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out.rfind("Usage: tessivar-cli [OPTIONS] [SOURCE DEST [SECOND_DEST]]\n", 0), 0u);
    // Asking for help must not create the default configuration, which an ordinary run in this
    // empty folder would do.
    EXPECT_FALSE(fs::exists(root / "config.json"));
}

TEST(Runner, CommandLineTakesThePlaceOfTheFileForOneRunOnly) {
    TempDir root;
    write_small_tree(root);
    // A sidecar for --copy xmp to pick up; the JPEG in the same folder must stay behind.
    write_file(root / "src" / "2024" / "IMG_0002.xmp", "sidecar");
    // The file points elsewhere and knows no converter: only the command line makes this job.
    write_config(root, ConfigRecord{{"source", "elsewhere"}, {"dest", ""}, {"adobe", ""}});
    // Compared byte for byte after the run, so even a reformatted file counts as a change.
    const std::string file_before = read_file(root / "config.json");

    // The relative names src and backup are taken from the child's working folder, which is root.
    const CliRun run = run_cli(root.path(), {"--converter", fake_converter_path(), "--copy", "xmp",
                                             "--workers", "1", "src", "backup"});

    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_TRUE(contains_line(run.out, "Backup avviato: src -> backup")) << run.out;
    EXPECT_EQ(count_files(root / "backup", ".dng"), 2u);
    EXPECT_EQ(count_files(root / "backup", ".xmp"), 1u);
    EXPECT_EQ(count_files(root / "backup", ".jpg"), 0u);  // --copy turned JPEG copies off
    EXPECT_EQ(read_file(root / "config.json"), file_before);

    // A resumed run rewrites the file (paused_job), still without the command line's settings.
    write_config(root, ConfigRecord{{"source", "elsewhere"}, {"paused_job", true}});
    const CliRun resumed = run_cli(root.path(), {"--resume", "--dry-run", "src", "other"});
    EXPECT_EQ(resumed.exit_status, 0) << resumed.out << resumed.err;
    const ConfigRecord after = ConfigRecord::parse(read_file(root / "config.json"));
    // source is the override written above, dest is what job_config set, and dry_run shows no
    // trace of --dry-run. Of these four values, paused_job is the one the run had to change.
    EXPECT_EQ(after["source"], "elsewhere");
    EXPECT_EQ(after["dest"], (root / "dest").string());
    EXPECT_EQ(after["dry_run"], false);
    EXPECT_EQ(after["paused_job"], false);
}

TEST(Runner, QuietPrintsOnlyErrorsAndTheSummary) {
    TempDir root;
    write_small_tree(root);
    write_config(root);

    // FAKE_DNG_EXIT=3 makes both conversions fail, so there are errors to print. The two runs must
    // stay in this order, because the second expects the copy made by the first.
    const CliRun run = run_cli(root.path(), {"--quiet"}, {{"FAKE_DNG_EXIT", "3"}});
    const CliRun json = run_cli(root.path(), {"-q", "--json"}, {{"FAKE_DNG_EXIT", "3"}});

    EXPECT_EQ(run.exit_status, 1);
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 6u) << run.out;  // two failed RAW files, each with its warning
    std::size_t warnings = 0;
    std::size_t errors = 0;
    // How the two pairs of lines mix is left open, so the first four are counted by kind; the last
    // two have fixed places.
    for (std::size_t i = 0; i < 4; ++i) {
        warnings += lines[i].rfind("⚠️ Adobe fallito: returncode=3", 0) == 0;
        errors += lines[i].rfind("ERROR: ", 0) == 0;
    }
    EXPECT_EQ(warnings, 2u) << run.out;
    EXPECT_EQ(errors, 2u) << run.out;
    // 0 converted, 1 copied, 1 skipped and 2 errors make up the tree's four files. In the second
    // run the copy has moved to the skipped ones: 0 + 0 + 2 + 2.
    EXPECT_EQ(lines[4], "Risultato: convertiti=0 copiati=1 saltati=1 errori=2");
    EXPECT_EQ(lines[5], "STATUS: Completato");
    EXPECT_EQ(run.err, "");  // nor the engine's own copies of the lines left out

    // The second run finds the copies done; the failed conversions are tried again.
    EXPECT_EQ(json.exit_status, 1);
    const std::vector<std::string> json_lines = lines_of(json.out);
    // The two options combine: the same six lines remain, now as JSON events.
    ASSERT_EQ(json_lines.size(), 6u) << json.out;
    EXPECT_EQ(json_lines[4], R"(["log","Risultato: convertiti=0 copiati=0 saltati=2 errori=2"])");
    EXPECT_EQ(json_lines[5], R"(["status","Completato"])");
}

TEST(Runner, VersionPrintsTheProjectVersion) {
    TempDir root;

    const CliRun run = run_cli(root.path(), {"--version"});

    EXPECT_EQ(run.exit_status, 0);
    // regex_match covers the whole output, so nothing may be printed besides this one line.
    EXPECT_TRUE(std::regex_match(run.out, std::regex("tessivar-cli [0-9]+\\.[0-9]+(\\.[0-9]+)?\n")))
        << run.out;
    EXPECT_FALSE(fs::exists(root / "config.json"));
}

// The parameter is the number of the signal to send.
class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, EndsTheJobWithoutTheQueuedFiles) {
    TempDir root;
    // Forty conversions of 200 ms on two workers need about 4 s, so a signal sent after the first
    // result finds many files still queued.
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i) {
        write_file(root / "src" / ("IMG_" + std::to_string(1000 + i) + ".CR2"), "raw");
    }
    write_config(root, ConfigRecord{{"workers", 2}});

    CliProcess process(root.path(), {}, {{"FAKE_DNG_SLEEP_MS", "200"}});
    // Waiting for a first conversion makes the signal land on a running job and not on a child
    // that is still starting. If none comes within 10 s the test ends without sending it.
    ASSERT_TRUE(process.wait_for_output("CONVERTED: ", 10s)) << process.out_so_far();
    ::kill(process.pid(), GetParam());
    const CliRun run = process.wait();

    // Status 3 stands for a job stopped on request. The closing lines checked below show that the
    // program ended by itself and was not killed by the signal.
    EXPECT_EQ(run.exit_status, 3) << run.out << run.err;
    EXPECT_TRUE(contains_line(run.out, "Stop richiesto")) << run.out;
    EXPECT_TRUE(contains_line(run.out, "STATUS: Interrotto")) << run.out;
    EXPECT_EQ(lines_of(run.out).back(), "Engine terminato.");
    // Files under way when the signal came may still be finished, so the exact count is open;
    // fewer than 40 proves that queued files were dropped.
    EXPECT_LT(count_files(root / "dest", ".dng"), static_cast<std::size_t>(kFiles));
}

INSTANTIATE_TEST_SUITE_P(Runner, StopSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& test_case) {
                             return test_case.param == SIGTERM ? "sigterm" : "sigint";
                         });

TEST(Runner, ProgressBarOnlyWhenStandardErrorIsATerminal) {
    TempDir root;
    write_small_tree(root);
    write_config(root);

    const CliRun piped = run_cli(root.path(), {});
    // A repeat of the job just done, so its files are already in place, yet the bar must still
    // reach 4/4. --json shows that drawing depends on standard error and not on the output format.
    CliProcess on_terminal(root.path(), {"--json"}, {}, /*stderr_on_terminal=*/true);
    const CliRun drawn = on_terminal.wait();

    EXPECT_EQ(piped.exit_status, 0);
    // Carriage returns and a rate are the marks of a drawn bar; neither may end up in a pipe or a
    // log file.
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find("files/s"), std::string::npos) << piped.err;
    EXPECT_EQ(drawn.exit_status, 0);
    EXPECT_NE(drawn.err.find("4/4 files"), std::string::npos) << drawn.err;
}

}  // namespace
