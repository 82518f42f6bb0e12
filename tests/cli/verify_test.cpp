// tessivar-cli --verify and --manifest, through the built runner on real folders and a real state
// file, after real backups with the stand-in converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "cli/duration_arg.h"
#include "cli/progress_bar.h"
#include "support/cli_child.h"
#include "support/json_events.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace tessivar::faults;
using tessivar::testing::read_file;
using tessivar::testing::write_file;

namespace {

// What the state file says of one output's last verification.
struct Verification {
    // Empty when the column is NULL, which is the case for an output not verified since it was
    // written.
    std::optional<double> at;
    std::string result;
};

// A test's own connection to the program's SQLite state file, for reading what a run recorded or
// arranging records before one. Failures in opening, exec and rows are thrown, which GoogleTest
// reports as a failed test. The connection closes with the object, so a temporary such as
// StateFile(ws_.db()) lasts for one statement.
class StateFile {
public:
    explicit StateFile(const fs::path& db) {
        if (sqlite3_open(db.c_str(), &conn_) != SQLITE_OK) throw std::runtime_error("open");
    }
    ~StateFile() { sqlite3_close(conn_); }

    // sql may hold several statements separated by semicolons; sqlite3_exec runs them in turn and
    // stops at the first that fails.
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(conn_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is SQLite's memory and has to be released with sqlite3_free, so its text
            // is copied before that and thrown after.
            const std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(text);
        }
    }
    // Every row of a query, its columns as text ("" for NULL) joined by '|'.
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(conn_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(conn_));
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // The pointer is null for a NULL column and otherwise lasts until the next step or
                // finalize, so the text is copied straight into the row.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                // The separator goes before each column but the first: 1, NULL and x give `1||x`.
                row += (i ? "|" : "") + std::string(text ? text : "");
            }
            rows.push_back(row);
        }
        // sqlite3_close does not close a connection that still has unfinalized statements, so this
        // has to come before the destructor runs.
        sqlite3_finalize(stmt);
        return rows;
    }
    // Keyed by the path column, which is relative to the destination, as in `2024/b.jpg`.
    std::map<std::string, Verification> verifications() {
        std::map<std::string, Verification> found;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(conn_, "SELECT path, verified_at, verify_result FROM outputs", -1, &stmt,
                           nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            Verification verification;
            // sqlite3_column_double turns NULL into 0.0, which would pass for a time, so the type
            // is asked first.
            if (sqlite3_column_type(stmt, 1) != SQLITE_NULL)
                verification.at = sqlite3_column_double(stmt, 1);
            const auto* result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
            verification.result = result ? result : "";
            found[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] = verification;
        }
        sqlite3_finalize(stmt);
        return found;
    }

private:
    sqlite3* conn_ = nullptr;
};

// A backed-up tree: a RAW file (converted), JPEG files in the root and in a folder.
class Verify : public ::testing::Test {
protected:
    // Tests on this fixture begin with a finished backup and three outputs on record:
    // IMG_0001.dng, a.jpg and 2024/b.jpg. The totals of 3 in the summaries come from here, so
    // another file would change them.
    void SetUp() override {
        write_file(ws_.src() / "IMG_0001.CR2", "raw one");
        write_file(ws_.src() / "a.jpg", "jpeg a");
        write_file(ws_.src() / "2024" / "b.jpg", "jpeg b");
        backup();
    }

    // Runs a backup that must end with status 0 and returns its results by file name. Run again,
    // it tells which outputs the program takes as in place: `already processed` for those,
    // `copied` for one it does over.
    std::map<std::string, ReportedResult> backup(RunAs who = RunAs::Self) {
        const CliOutcome run = run_cli(ws_.root(), {"--json"}, {}, who);
        EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
        return by_name(parse_json_output(run.out));
    }
    CliOutcome verify(std::vector<std::string> args = {}, RunAs who = RunAs::Self) {
        // Placed in front so that the caller's arguments stay together, an option next to its
        // value.
        args.insert(args.begin(), {"--verify", "--json"});
        return run_cli(ws_.root(), args, {}, who);
    }
    // Keys are file names without folders, so names within one tree must differ or the last result
    // wins. A backup reports sources (IMG_0001.CR2), a verification reports outputs
    // (IMG_0001.dng).
    static std::map<std::string, ReportedResult> by_name(const JsonReport& report) {
        std::map<std::string, ReportedResult> named;
        for (const auto& result : report.results)
            named[fs::path(result.src).filename()] = result;
        return named;
    }
    static bool has(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // GoogleTest builds a new fixture object for each test, so each has a Workspace of its own.
    Workspace ws_;
};

// For log lines whose end varies from run to run, such as one that closes with a date.
bool has_log_starting(const JsonReport& report, const std::string& start) {
    return std::any_of(report.logs.begin(), report.logs.end(),
                       [&](const std::string& log) { return log.rfind(start, 0) == 0; });
}

// Damages a file so that neither its size nor its times give it away; only reading the content can
// show it. The lowest bit of the first byte is flipped, so `jpeg b` becomes `kpeg b`.
void flip_first_byte_keeping_times(const fs::path& file) {
    struct stat before {};
    // The times have to be taken before the write below, which sets a new modification time.
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::string content = read_file(file);
    content[0] = static_cast<char>(content[0] ^ 0x01);
    write_file(file, content);
    // utimensat expects the access time first and the modification time second.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// One kind of damage to a single output, the result that must be both reported and recorded for
// it, and the full summary line.
struct DamageCase {
    std::string name;
    std::function<void(const fs::path& output)> damage;
    std::string result;
    std::string summary;
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

// Verify is already a Test, so the parameter comes from WithParamInterface; TestWithParam would
// bring in a second Test base.
class VerifyDamage : public Verify, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(VerifyDamage, FindsTheDamageRecordsItAndTheNextBackupRedoesTheFile) {
    const DamageCase& c = GetParam();
    StateFile state(ws_.db());
    // Kept for comparison after the run: verification may write its findings to outputs but must
    // leave the rows of processed alone.
    const auto processed_before = state.rows("SELECT * FROM processed ORDER BY src");
    c.damage(ws_.dest() / "2024" / "b.jpg");

    const CliOutcome run = verify();
    const JsonReport report = parse_json_output(run.out);
    auto results = by_name(report);

    // Status 1 means that the verification ran and found damage; one that cannot run at all ends
    // with 2.
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    ASSERT_EQ(report.results.size(), 3u) << run.out;
    EXPECT_EQ(results["b.jpg"].status, c.result) << results["b.jpg"].note;
    EXPECT_EQ(results["b.jpg"].src, (ws_.dest() / "2024" / "b.jpg").string());
    EXPECT_EQ(results["b.jpg"].rel_folder, "2024");
    EXPECT_EQ(results["a.jpg"].status, "ok");
    EXPECT_EQ(results["IMG_0001.dng"].status, "ok");
    EXPECT_TRUE(has(report.logs, c.summary)) << run.out;
    EXPECT_EQ(report.statuses, std::vector<std::string>{"Problemi trovati"});
    // The connection has been open since before the run, yet it sees what the child committed,
    // because each query here starts a new read.
    auto verifications = state.verifications();
    EXPECT_EQ(verifications["2024/b.jpg"].result, c.result);
    EXPECT_EQ(verifications["a.jpg"].result, "ok");
    EXPECT_TRUE(verifications["a.jpg"].at.has_value());
    EXPECT_EQ(state.rows("SELECT * FROM processed ORDER BY src"), processed_before);

    // The file found bad is backed up again; its fresh output is unverified, then verified ok.
    EXPECT_EQ(backup()["b.jpg"].status, "copied");
    EXPECT_EQ(read_file(ws_.dest() / "2024" / "b.jpg"), "jpeg b");
    EXPECT_FALSE(state.verifications()["2024/b.jpg"].at.has_value());
    EXPECT_EQ(verify().exit_status, 0);
}

// The outcomes in each summary add up to the number checked: 2 ok and 1 bad make 3. `other_size`
// leaves 4 bytes where `jpeg b` had 6, while the flipped byte keeps size and times and must still
// count as changed.
INSTANTIATE_TEST_SUITE_P(
    Outputs, VerifyDamage,
    ::testing::Values(
        DamageCase{"missing", [](const fs::path& output) { fs::remove(output); }, "missing",
                   "Verifica: controllati=3 ok=2 mancanti=1 modificati=0 illeggibili=0; "
                   "non verificati=0"},
        DamageCase{"one_byte_flipped_same_size_and_times", flip_first_byte_keeping_times, "changed",
                   "Verifica: controllati=3 ok=2 mancanti=0 modificati=1 illeggibili=0; "
                   "non verificati=0"},
        DamageCase{"other_size", [](const fs::path& output) { write_file(output, "jpeg"); },
                   "changed",
                   "Verifica: controllati=3 ok=2 mancanti=0 modificati=1 illeggibili=0; "
                   "non verificati=0"}),
    [](const auto& test) { return test.param.name; });

TEST_F(Verify, AnIntactBackupIsCompletedAndChangesNothing) {
    // Verification reads the outputs and must not rewrite them, so this time has to survive it.
    const auto mtime_before = fs::last_write_time(ws_.dest() / "a.jpg");
    const CliOutcome run = verify();
    const JsonReport report = parse_json_output(run.out);

    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_TRUE(report.all_valid) << report.first_invalid_line;
    ASSERT_EQ(report.results.size(), 3u);
    for (const auto& result : report.results)
        EXPECT_EQ(result.status, "ok") << result.src;
    EXPECT_TRUE(has(report.logs,
                    "Verifica: controllati=3 ok=3 mancanti=0 modificati=0 "
                    "illeggibili=0; non verificati=0"))
        << run.out;
    EXPECT_EQ(report.statuses, std::vector<std::string>{"Completato"});
    EXPECT_EQ(fs::last_write_time(ws_.dest() / "a.jpg"), mtime_before);
    // Outputs verified ok still count as in place.
    EXPECT_EQ(backup()["a.jpg"].note, "already processed");
}

TEST_F(Verify, AnUnreadableOutputIsReportedAsUnreadable) {
    // Permission bits do not hold back root, so the run has to go through an ordinary user. Where
    // that switch is not possible the test is skipped, not failed.
    if (!can_run_as_nobody())
        GTEST_SKIP() << "cannot drop to uid " << NOBODY_ID << " with setpriv here";
    // The workspace goes to the user the run will have, so that a.jpg, whose bits are cleared
    // next, is the one output it cannot read.
    ws_.give_to_nobody();
    fs::permissions(ws_.dest() / "a.jpg", fs::perms::none);

    const CliOutcome run = verify({}, RunAs::Nobody);
    auto results = by_name(parse_json_output(run.out));

    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    EXPECT_EQ(results["a.jpg"].status, "unreadable");
    EXPECT_NE(results["a.jpg"].note.find("Permission denied"), std::string::npos)
        << results["a.jpg"].note;
    EXPECT_EQ(results["b.jpg"].status, "ok");
    EXPECT_EQ(StateFile(ws_.db()).verifications()["a.jpg"].result, "unreadable");
}

TEST_F(Verify, OutputsVerifiedLongestAgoComeFirst) {
    // With one worker the results appear in the order of checking; several workers could finish
    // out of turn.
    ws_.set({{"workers", 1}});
    StateFile(ws_.db()).exec(
        "UPDATE outputs SET verified_at = 2000, verify_result = 'ok' WHERE path = 'a.jpg';"
        "UPDATE outputs SET verified_at = 1000, verify_result = 'ok' WHERE path = '2024/b.jpg'");

    const JsonReport report = parse_json_output(verify().out);

    std::vector<std::string> order;
    for (const auto& result : report.results)
        order.push_back(fs::path(result.src).filename());
    EXPECT_EQ(order, (std::vector<std::string>{"IMG_0001.dng", "b.jpg", "a.jpg"}));
}

// A limit that has passed before the first check still lets one output through, so repeated runs
// with a very short limit move forward and do not stall.
TEST_F(Verify, ALimitReachedAtOnceStillChecksTheOldestOutput) {
    ws_.set({{"workers", 1}});
    // Gives all three outputs a fresh time, so that setting back the one of a.jpg below makes it
    // the oldest.
    ASSERT_EQ(verify().exit_status, 0);
    StateFile state(ws_.db());
    state.exec("UPDATE outputs SET verified_at = 1700000000 WHERE path = 'a.jpg'");
    auto before = state.verifications();

    const CliOutcome run = verify({"--max-duration", "0.000001s"});
    const JsonReport report = parse_json_output(run.out);

    // Running out of time is not a failure: the status stays 0, and the status line tells it apart
    // from a complete run.
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    ASSERT_EQ(report.results.size(), 1u) << run.out;
    EXPECT_EQ(report.results[0].src, (ws_.dest() / "a.jpg").string());
    // The expected text stops just before the date. One output checked and two left over make up
    // the three on record.
    EXPECT_TRUE(has_log_starting(report,
                                 "Verifica: controllati=1 ok=1 mancanti=0 modificati=0 "
                                 "illeggibili=0; non verificati=2 (il più vecchio: verificato il "))
        << run.out;
    EXPECT_EQ(report.statuses, std::vector<std::string>{"Limite di tempo raggiunto"});
    auto after = state.verifications();
    EXPECT_GT(*after["a.jpg"].at, *before["a.jpg"].at);
    // Outputs the run did not reach must keep their old times, or they would lose their place in
    // the order.
    EXPECT_EQ(after["2024/b.jpg"].at, before["2024/b.jpg"].at);
    EXPECT_EQ(after["IMG_0001.dng"].at, before["IMG_0001.dng"].at);
}

// Outputs never verified come first, in the order of their ids, then those verified longest ago. A
// slice gives a new time to what it checks and so moves it to the back, which is how the next run
// starts where the slice stopped.
TEST(VerifySlices, ASliceChecksAPrefixOfTheOrderAndTheNextSliceGoesOn) {
    Workspace ws(tessivar::ConfigRecord{{"workers", 1}});
    // Enough outputs that the slice cannot check them all, however fast the machine.
    constexpr int kFiles = 4000;
    // A hundred files go to each folder, so number 3999 becomes `39/3999.jpg`. The content is the
    // number itself, which makes every file different.
    for (int i = 0; i < kFiles; ++i)
        write_file(ws.src() / std::to_string(i / 100) / (std::to_string(i) + ".jpg"),
                   std::to_string(i));
    ASSERT_EQ(run_cli(ws.root()).exit_status, 0);
    const auto recorded_order = StateFile(ws.db()).rows("SELECT path FROM outputs ORDER BY id");

    const CliOutcome first = run_cli(ws.root(), {"--verify", "--json", "--max-duration", "0.05"});
    const JsonReport slice = parse_json_output(first.out);

    EXPECT_EQ(first.exit_status, 0) << first.err;
    // Also keeps the index recorded_order[slice.results.size()] further down within the list.
    ASSERT_LT(slice.results.size(), static_cast<std::size_t>(kFiles));
    for (std::size_t i = 0; i < slice.results.size(); ++i) {
        // Never verified before: all in the order they were recorded.
        EXPECT_EQ(slice.results[i].src, (ws.dest() / recorded_order[i]).string());
    }
    EXPECT_TRUE(
        has_log_starting(slice, "Verifica: controllati=" + std::to_string(slice.results.size())));
    EXPECT_EQ(slice.statuses, std::vector<std::string>{"Limite di tempo raggiunto"});

    const JsonReport rest = parse_json_output(run_cli(ws.root(), {"--verify", "--json"}).out);
    ASSERT_EQ(rest.results.size(), static_cast<std::size_t>(kFiles));
    // If the slice checked n outputs, the full run begins with entry n and ends with entry n - 1,
    // the last one the slice reached. For n = 250 that is 250 to 3999, then 0 to 249.
    EXPECT_EQ(rest.results[0].src, (ws.dest() / recorded_order[slice.results.size()]).string());
    EXPECT_EQ(rest.results.back().src,
              (ws.dest() / recorded_order[slice.results.size() - 1]).string());
}

TEST_F(Verify, TheManifestIsCheckedByTheRealSha1sum) {
    // Names that are hard to put on one line of a manifest: a backslash or line break must be
    // escaped the way sha1sum reads it, and the double space must not be taken for the separator
    // after the sum.
    for (const std::string name : {"back\\slash.jpg", "new\nline.jpg", "carriage\rreturn.jpg",
                                   "two  spaces.jpg", "caffè.jpg"})
        write_file(ws_.src() / "odd" / name, "content of " + name);
    backup();
    const fs::path manifest = ws_.root() / "backup.sha1";

    const CliOutcome run = run_cli(ws_.root(), {"--manifest", manifest.string()});

    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    // Three outputs from SetUp and five odd names make 8.
    EXPECT_NE(run.out.find("Manifest scritto: " + manifest.string() + " (8 output)"),
              std::string::npos)
        << run.out;
    // Paths in the manifest are relative to the destination, hence the cd. sha1sum -c reads each
    // file again and ends with a status other than 0 if one does not match.
    const std::string check = "cd '" + ws_.dest().string() + "' && sha1sum --quiet -c '" +
                              manifest.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << read_file(manifest);
    const auto lines = lines_of(read_file(manifest));
    // Eight lines for eight outputs: the line break inside `new\nline.jpg` must not start a ninth.
    ASSERT_EQ(lines.size(), 8u);
    // A SHA-1 sum takes 40 hex digits, so what is left is the two-space separator and the path.
    // Digits sort before letters, which puts the 2024 folder first.
    EXPECT_EQ(lines[0].substr(40), "  2024/b.jpg");  // in path order

    // The same check must fail now, which shows that the pass above came from comparing contents.
    flip_first_byte_keeping_times(ws_.dest() / "odd" / "new\nline.jpg");
    EXPECT_NE(std::system(check.c_str()), 0);
    // Once the manifest is written, no temporary file may be left beside it.
    for (const auto& entry : fs::directory_iterator(ws_.root()))
        EXPECT_EQ(entry.path().filename().string().rfind(".tessivar-tmp-", 0), std::string::npos);
}

// arrange changes the backed-up workspace so that the run named by args must be refused. log_start
// is only the beginning of the reason, because paths and other details follow it.
struct RefusalCase {
    std::string name;
    std::function<void(Workspace&)> arrange;
    std::vector<std::string> args;
    std::string log_start;
    std::string status;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class VerifyRefusal : public Verify, public ::testing::WithParamInterface<RefusalCase> {};

// A refused run prints one line with the reason and one with the status, and no result for a
// single file. Missing outputs must not be reported one by one when the whole destination is gone.
TEST_P(VerifyRefusal, OneClearErrorAndExitTwo) {
    const RefusalCase& c = GetParam();
    c.arrange(ws_);

    const CliOutcome run = run_cli(ws_.root(), c.args);
    const auto lines = lines_of(run.out);

    EXPECT_EQ(run.exit_status, 2) << run.out << run.err;
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind(c.log_start, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "STATUS: " + c.status);
}

// Puts the state file back to the layout without output records: the table is dropped, and
// user_version, a number SQLite keeps in the file header for applications, returns to 0.
void drop_output_records(Workspace& ws) {
    StateFile(ws.db()).exec("DROP TABLE outputs; PRAGMA user_version = 0");
}

INSTANTIATE_TEST_SUITE_P(
    CannotRun, VerifyRefusal,
    ::testing::Values(RefusalCase{"destination_missing",
                                  [](Workspace& ws) { fs::remove_all(ws.dest()); },
                                  {"--verify"},
                                  "Cartella destinazione non trovata: ",
                                  "Errore: destinazione non valida"},
                      RefusalCase{"destination_empty_as_an_unmounted_drive",
                                  [](Workspace& ws) {
                                      // Removed and made anew, the folder exists but is empty,
                                      // like a mount point without its drive. The three outputs
                                      // still on record are what tells it from a destination not
                                      // used so far.
                                      fs::remove_all(ws.dest());
                                      fs::create_directory(ws.dest());
                                  },
                                  {"--verify"},
                                  "Cartella destinazione vuota, ma 3 output registrati: ",
                                  "Errore: destinazione non valida"},
                      RefusalCase{"no_state_file",
                                  [](Workspace& ws) { fs::remove(ws.db()); },
                                  {"--verify"},
                                  "Nessun output registrato: file di stato non trovato (",
                                  "Errore: nessun output registrato"},
                      RefusalCase{"state_file_without_output_records",
                                  drop_output_records,
                                  {"--verify"},
                                  "Nessun output registrato per ",
                                  "Errore: nessun output registrato"},
                      RefusalCase{"manifest_from_a_state_file_without_output_records",
                                  drop_output_records,
                                  {"--manifest", "m.sha1"},
                                  "Nessun output registrato per ",
                                  "Errore: nessun output registrato"},
                      RefusalCase{"another_destination",
                                  [](Workspace& ws) {
                                      // The file keeps this folder from being the empty
                                      // destination of the case above, so the refusal has to come
                                      // from records that belong to another destination.
                                      write_file(ws.root() / "other" / "x.jpg", "x");
                                      ws.set({{"dest", (ws.root() / "other").string()}});
                                  },
                                  {"--verify"},
                                  "Nessun output registrato per ",
                                  "Errore: nessun output registrato"}),
    [](const auto& test) { return test.param.name; });

// A refused verification must not upgrade the file on the way: after an upgrade user_version would
// no longer be 0.
TEST_F(Verify, AStateFileOfTheEarlierLayoutIsLeftAsItIs) {
    drop_output_records(ws_);
    ASSERT_EQ(verify().exit_status, 2);
    EXPECT_EQ(StateFile(ws_.db()).rows("PRAGMA user_version"), std::vector<std::string>{"0"});
}

TEST(VerifyArguments, DurationsAndTheirMistakes) {
    using tessivar::cli::parse_duration;
    // An empty optional marks text that must be refused. A bare number counts as seconds and
    // fractions are accepted, so 1.5h is 5400 s. Zero, a minus sign, an exponent, a space before
    // the unit and `inf` are not.
    const std::vector<std::pair<std::string, std::optional<double>>> cases{
        {"90s", 90.0}, {"10m", 600.0}, {"2h", 7200.0}, {"600", 600.0}, {"1.5h", 5400.0},
        {"", {}},      {"0", {}},      {"-5m", {}},    {"10x", {}},    {"m", {}},
        {"1e3", {}},   {"10 m", {}},   {"inf", {}}};
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(parse_duration(text), seconds) << text;
}

TEST(VerifyArguments, OptionsThatDoNotGoTogetherAreUsageErrors) {
    // The folder stays empty, so status 64 shows that the arguments were refused before a missing
    // configuration could end the run with 2.
    tessivar::testing::TempDir root;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--max-duration", "10m"},
                                                 {"--verify", "--max-duration", "soon"},
                                                 {"--cached"},
                                                 {"--verify", "--manifest", "m.sha1"},
                                                 {"--verify", "--resume"},
                                                 {"--manifest"}}) {
        const CliOutcome run = run_cli(root.path(), args);
        EXPECT_EQ(run.exit_status, 64) << args[0] << " " << run.err;
    }
}

TEST(VerifyProgress, TheBarShowsBytesAndTheTimeLeftWithinTheLimit) {
    using namespace std::chrono_literals;
    tessivar::cli::ProgressBar bar;
    // Later times are passed to render as this start plus 2 s, not read from the clock, so the
    // rate and the time left come out exact.
    const auto start = tessivar::cli::ProgressClock::now();
    bar.update(10, 40, start);
    bar.update_bytes(500'000'000, 2'000'000'000);
    // 500 MB in 2 s: 250 MB/s, 6 s to go.
    EXPECT_EQ(bar.render(start + 2s, 200).substr(0, 1), "[");
    EXPECT_NE(
        bar.render(start + 2s, 200).find("10/40 files  500.0 MB/2.0 GB  250.0 MB/s  ETA 0:06"),
        std::string::npos)
        << bar.render(start + 2s, 200);
    // 2 s of the 5 s limit are gone, which leaves 3 s. That is less than the 6 s the rate
    // predicts, so the limit decides the ETA.
    bar.set_time_limit(5.0);
    EXPECT_NE(bar.render(start + 2s, 200).find("ETA 0:03"), std::string::npos);
}

}  // namespace
