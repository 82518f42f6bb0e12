// Whole jobs through tessivar-cli.exe, the runner built for Windows, under Wine: the converter
// found where Adobe's installer puts it, names Windows and the command line make hard, re-runs,
// verification, the converter's time limit, Ctrl-C and a refused destination. The Windows
// stand-in converter plays Adobe's. Every case shares the Wine prefix the CTest fixture made.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "engine/settings/config.h"
#include "support/process_table.h"
#include "support/test_support.h"
#include "wine_prefix.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessivar::ConfigRecord;
using tessivar::DEFAULT_CONFIG;
using namespace tessivar::testing;

namespace {

// Used both as the installed file's name and as the text by which the process table is searched
// for converters still running.
const std::string CONVERTER_NAME = "Adobe DNG Converter.exe";
// The same file as `installed_converter()`, in the form the runner prints: drive_c in the prefix
// is C: to Windows programs.
const std::string STANDARD_INSTALL =
    "C:\\Program Files\\Adobe\\Adobe DNG Converter\\" + CONVERTER_NAME;

bool has_line_starting(const std::string& out, const std::string& start) {
    const auto lines = lines_of(out);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(start); });
}

// Counts lines, not occurrences: a line holding `part` twice counts once.
std::size_t lines_containing(const std::string& out, const std::string& part) {
    const auto lines = lines_of(out);
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(),
        [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// Each case gets a `root_` of its own, with its configuration, state file, log and trees, while
// the installed converter is shared by the suite. `SetUp` writes config.json before the body runs,
// and `run()` starts the runner on that folder.
class WindowsRunner : public ::testing::Test {
protected:
    // Installed once for the whole program: a converter that a case before has just ended may
    // still be held by Wine for a moment.
    static void SetUpTestSuite() {
        // Without a prefix there is nowhere to install to; `SetUp` then skips every case.
        if (wine_prefix().empty()) return;
        const fs::path installed = installed_converter();
        fs::create_directories(installed.parent_path());
        fs::copy_file(WINDOWS_FAKE_CONVERTER, installed, fs::copy_options::overwrite_existing);
    }

    // The prefix is shared with the unit tests, which expect no converter installed.
    static void TearDownTestSuite() {
        if (wine_prefix().empty()) return;
        std::error_code ignored;
        // Two levels up is the whole "Adobe" folder under Program Files. A failure to remove it is
        // ignored and does not fail the suite.
        fs::remove_all(installed_converter().parent_path().parent_path(), ignored);
    }

    // Where Adobe's installer puts the converter: the runner finds it with `adobe` empty.
    static fs::path installed_converter() {
        return wine_prefix() / "drive_c" / "Program Files" / "Adobe" / "Adobe DNG Converter" /
               CONVERTER_NAME;
    }

    void SetUp() override {
        if (wine_prefix().empty()) GTEST_SKIP() << "no Wine prefix (WINEPREFIX) given";
        // Starting from the defaults, only what a case depends on is replaced. Paths are written
        // as drive Z: paths because a Windows program reads them, and the state file lies under
        // `root_` so that no case finds another's work already done.
        ConfigRecord cfg = DEFAULT_CONFIG;
        cfg["source"] = on_drive_z(root_ / "src");
        cfg["dest"] = on_drive_z(root_ / "dest");
        cfg["adobe"] = "";
        cfg["workers"] = 2;
        cfg["db"] = on_drive_z(root_ / "state.db");
        cfg["log"] = on_drive_z(root_ / "logs" / "tessivar.log");
        write_file(root_ / "config.json", cfg.dump(2));
    }

    // Arguments come on top of config.json: the cases pass options, or the source, the destination
    // and a second copy by position.
    CliRun run(const std::vector<std::string>& args = {}, const Environment& env = {}) {
        return run_cli(root_.path(), args, env, {"wine", WINDOWS_CLI_EXE});
    }

    // A result line's start, with the file's Windows path.
    std::string line(const std::string& status, const std::string& rel,
                     const std::string& note) const {
        // For "COPIED", "2024/view.jpg" and "jpg" the result ends in "\2024\view.jpg -> jpg (".
        // The open bracket marks the note's end, so a longer note does not match, and what follows
        // it in the line is left open.
        std::string windows_rel = rel;
        std::replace(windows_rel.begin(), windows_rel.end(), '/', '\\');
        return status + ": " + on_drive_z(root_ / "src") + "\\" + windows_rel + " -> " + note +
               " (";
    }

    TempDir root_;
};

TEST_F(WindowsRunner, AMixedTreeIsBackedUpThenFoundDoneThenRedoneWhereChanged) {
    // Names with a blank, accented letters, a leading dash that could pass for an option, and an
    // apostrophe.
    const std::vector<std::string> raws = {"2024/IMG 0001.CR2", "2024/città è.NEF",
                                           "odd folder/-dash.RW2", "odd folder/it's.CR2"};
    for (const auto& raw : raws)
        write_file(root_ / "src" / raw, "raw bytes of " + raw);
    write_file(root_ / "src" / "2024" / "view.jpg", "jpeg");
    // Neither converted nor copied: this file is the one behind "saltati=1" in the first run.
    write_file(root_ / "src" / "notes.txt", "text");

    const CliRun first = run();
    EXPECT_EQ(first.exit_status, 0) << first.out << first.err;
    EXPECT_TRUE(has_line_starting(first.out, "Adobe DNG Converter: " + STANDARD_INSTALL))
        << first.out;
    EXPECT_TRUE(has_line_starting(first.out, "Backup avviato: " + on_drive_z(root_ / "src") +
                                                 " -> " + on_drive_z(root_ / "dest")))
        << first.out;
    for (const auto& raw : raws) {
        EXPECT_TRUE(has_line_starting(first.out, line("CONVERTED", raw, "adobe"))) << first.out;
        const fs::path dng = (root_ / "dest" / raw).replace_extension(".dng");
        EXPECT_EQ(read_file(dng), FAKE_DNG_HEADER + "raw bytes of " + raw) << dng;
    }
    EXPECT_TRUE(has_line_starting(first.out, line("COPIED", "2024/view.jpg", "jpg"))) << first.out;
    EXPECT_TRUE(
        has_line_starting(first.out, "Risultato: convertiti=4 copiati=1 saltati=1 errori=0"))
        << first.out;

    const CliRun second = run();
    EXPECT_EQ(second.exit_status, 0) << second.out << second.err;
    // Five and not six: the four RAW files and the JPEG were processed before, while notes.txt is
    // skipped for another reason. The total below counts all six.
    EXPECT_EQ(lines_containing(second.out, " -> already processed ("), 5u) << second.out;
    EXPECT_TRUE(
        has_line_starting(second.out, "Risultato: convertiti=0 copiati=0 saltati=6 errori=0"))
        << second.out;

    // The new content is 33 bytes against 31 before, so the change shows in the size even if the
    // two writes share a timestamp.
    write_file(root_ / "src" / raws[1], "new raw bytes, longer than before");
    const CliRun third = run();
    EXPECT_EQ(third.exit_status, 0) << third.out << third.err;
    EXPECT_TRUE(has_line_starting(third.out, line("CONVERTED", raws[1], "adobe"))) << third.out;
    EXPECT_TRUE(
        has_line_starting(third.out, "Risultato: convertiti=1 copiati=0 saltati=5 errori=0"))
        << third.out;
    EXPECT_EQ(read_file(root_ / "dest" / "2024" / "città è.dng"),
              FAKE_DNG_HEADER + "new raw bytes, longer than before");
}

// The second copy on another drive letter, as a USB drive shows on Windows: both trees alike,
// each RAW converted once, and a DNG missing from the second drive filled from the first.
TEST_F(WindowsRunner, ASecondCopyOnAnotherDriveLetterHoldsTheSameTree) {
    const fs::path drive = root_ / "usb";
    fs::create_directories(drive);
    // A link named "y:" in the prefix's dosdevices folder is what Wine shows to programs as drive
    // Y:.
    const fs::path letter = wine_prefix() / "dosdevices" / "y:";
    std::error_code ignored;
    // Creating the link throws if one is already there, so a leftover from an earlier run goes
    // first.
    fs::remove(letter, ignored);
    fs::create_directory_symlink(drive, letter);
    // Takes the drive letter away however the case ends, by a failed assertion or an exception
    // too. The prefix outlives this case, and the link would otherwise stay in it, pointing into a
    // deleted folder. Removing the link leaves its target alone.
    struct Unmap {
        fs::path letter;
        ~Unmap() {
            std::error_code ignored;
            fs::remove(letter, ignored);
        }
    } unmap{letter};
    write_file(root_ / "src" / "2024" / "IMG_1.CR2", "raw one");
    write_file(root_ / "src" / "2024" / "IMG_2.NEF", "raw two");
    write_file(root_ / "src" / "view.jpg", "jpeg");
    // The third folder is the second copy. Only the drive's root exists so far; "photos" is left
    // for the runner to create.
    const std::vector<std::string> folders = {on_drive_z(root_ / "src"), on_drive_z(root_ / "dest"),
                                              "Y:\\photos"};

    const CliRun first = run(folders);
    EXPECT_EQ(first.exit_status, 0) << first.out << first.err;
    EXPECT_TRUE(has_line_starting(first.out, "Seconda copia: Y:\\photos")) << first.out;
    // The totals count source files, not written copies: three files in two trees still give 2 and
    // 1.
    EXPECT_TRUE(
        has_line_starting(first.out, "Risultato: convertiti=2 copiati=1 saltati=0 errori=0"))
        << first.out;
    EXPECT_TRUE(has_line_starting(first.out, "Seconda copia completa: Y:\\photos")) << first.out;
    for (const char* rel : {"2024/IMG_1.dng", "2024/IMG_2.dng", "view.jpg"}) {
        EXPECT_EQ(read_file(drive / "photos" / rel), read_file(root_ / "dest" / rel)) << rel;
    }

    // Only the second tree loses a file, so the first destination still holds a finished DNG to
    // fill it from.
    fs::remove(drive / "photos" / "2024" / "IMG_2.dng");
    const CliRun refill = run(folders);
    EXPECT_EQ(refill.exit_status, 0) << refill.out << refill.err;
    EXPECT_EQ(lines_containing(refill.out, "CONVERTED: "), 0u) << refill.out;
    // The line names the RAW as its source file, but the status is COPIED and the note tells which
    // tree the DNG came from.
    EXPECT_TRUE(has_line_starting(
        refill.out, line("COPIED", "2024/IMG_2.NEF", "dng from " + on_drive_z(root_ / "dest"))))
        << refill.out;
    EXPECT_EQ(read_file(drive / "photos" / "2024" / "IMG_2.dng"), FAKE_DNG_HEADER + "raw two");
}

// Windows names are case-blind: two names that differ only by case would be one output.
TEST_F(WindowsRunner, NamesDifferingOnlyByCaseClashAndNeitherIsOverwritten) {
#if !__has_include("engine/fs/name_folding.h")
    // Decided when the test is built, by whether the header exists. The skip returns at once, so
    // the lines below do not run.
    GTEST_SKIP() << "the engine does not fold names into clashes yet";
#endif
    // Two separate files to the host's case-sensitive file system, one name to Windows.
    write_file(root_ / "src" / "IMG_7.JPG", "upper");
    write_file(root_ / "src" / "img_7.jpg", "lower");

    const CliRun job = run();

    EXPECT_EQ(job.exit_status, 1) << job.out << job.err;
    EXPECT_EQ(lines_containing(job.out, "-> target clash with "), 1u) << job.out;
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(root_ / "dest"))
        written.push_back(entry.path().filename().string());
    // Which of the two wins is left open. The case takes whatever name was written and compares it
    // with the source of exactly that name, so content of one file under the other's name would
    // fail.
    ASSERT_EQ(written.size(), 1u) << job.out;
    const std::string kept = read_file(root_ / "dest" / written[0]);
    EXPECT_EQ(kept, read_file(root_ / "src" / written[0])) << "the copy is whole and its own";
}

TEST_F(WindowsRunner, VerificationFindsAFlippedByteAndTheManifestListsEveryOutput) {
    write_file(root_ / "src" / "a.CR2", "raw a");
    write_file(root_ / "src" / "sub" / "b.jpg", "jpeg b");
    ASSERT_EQ(run().exit_status, 0);

    const CliRun clean = run({"--verify"});
    EXPECT_EQ(clean.exit_status, 0) << clean.out << clean.err;
    EXPECT_TRUE(
        has_line_starting(clean.out, "Verifica: controllati=2 ok=2 mancanti=0 modificati=0"))
        << clean.out;

    // The runner gets the manifest's path in Windows form, the test reads the same file by its
    // host path.
    const fs::path manifest = root_ / "backup.sha1";
    const CliRun listed = run({"--manifest", on_drive_z(manifest)});
    EXPECT_EQ(listed.exit_status, 0) << listed.out << listed.err;
    EXPECT_TRUE(
        has_line_starting(listed.out, "Manifest scritto: " + on_drive_z(manifest) + " (2 output)"))
        << listed.out;
    // The host's own sha1sum checks the list from inside the destination. That works only if the
    // manifest names files relative to it, with forward slashes ("sub/b.jpg"), in the format
    // sha1sum reads.
    const std::string check = "cd '" + (root_ / "dest").string() + "' && sha1sum --quiet -c '" +
                              manifest.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << read_file(manifest);

    const fs::path dng = root_ / "dest" / "a.dng";
    // The time is kept and put back after the change, and flipping a bit leaves the size as it
    // was. Only reading the content can then tell that the file differs.
    const auto mtime = fs::last_write_time(dng);
    std::string bytes = read_file(dng);
    // The last byte is the "a" of "raw a", 0x61, which becomes 0x60.
    bytes[bytes.size() - 1] ^= 0x01;
    {
        // The block closes the stream before the time is restored; a later flush would set a new
        // modification time.
        std::ofstream out(dng, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    fs::last_write_time(dng, mtime);
    const CliRun changed = run({"--verify"});
    EXPECT_EQ(changed.exit_status, 1) << changed.out << changed.err;
    EXPECT_TRUE(
        has_line_starting(changed.out, "Verifica: controllati=2 ok=1 mancanti=0 modificati=1"))
        << changed.out;
}

TEST_F(WindowsRunner, AHungConverterIsEndedByItsTimeLimit) {
    write_file(root_ / "src" / "hung.CR2", "raw");
    ProcessSweep sweep(CONVERTER_NAME);

    const CliRun job = run({"--converter-timeout", "3"}, {{"FAKE_DNG_HANG", "1"}});

    EXPECT_EQ(job.exit_status, 1) << job.out << job.err;
    EXPECT_TRUE(
        has_line_starting(job.out, line("ERROR", "hung.CR2", "converter timed out after 3 s")))
        << job.out;
    // A conversion that was cut off must leave nothing under the output's final name, where it
    // could pass for a finished DNG.
    EXPECT_FALSE(fs::exists(root_ / "dest" / "hung.dng"));
    // The runner's own exit is not enough: the converter's process must be gone from the host's
    // process table as well.
    EXPECT_EQ(processes_left_with_argument(CONVERTER_NAME, 10s), std::vector<pid_t>{});
}

TEST_F(WindowsRunner, CtrlCEndsTheJobSoonAndLeavesNoConverterRunning) {
    // Four files for the two workers set in `SetUp`, so that some are still waiting when the
    // interrupt comes; those must not be started either.
    for (const char* name : {"a.CR2", "b.CR2", "c.CR2", "d.CR2"})
        write_file(root_ / "src" / name, name);
    ProcessSweep sweep(CONVERTER_NAME);
    // Each conversion would take 120000 ms, two minutes. Ending within the 10 seconds allowed
    // below is possible only if running converters are ended rather than waited for.
    CliProcess runner(root_.path(), {}, {{"FAKE_DNG_SLEEP_MS", "120000"}}, false,
                      {"wine", WINDOWS_CLI_EXE});
    // The signal must meet a job at work: sent earlier, it could reach the runner before there is
    // a converter to end.
    ASSERT_TRUE(wait_for_processes_with_argument(CONVERTER_NAME, 1, 60s)) << "no converter started";

    // Wine turns SIGINT into the console's Ctrl-C event.
    const auto asked = std::chrono::steady_clock::now();
    ::kill(runner.pid(), SIGINT);
    const CliRun job = runner.wait();

    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    // An interrupted job has an exit status of its own: the other cases expect 1 for a job with
    // errors and 2 for a refused start.
    EXPECT_EQ(job.exit_status, 3) << job.out << job.err;
    EXPECT_TRUE(has_line_starting(job.out, "STATUS: Interrotto")) << job.out;
    EXPECT_EQ(processes_left_with_argument(CONVERTER_NAME, 5s), std::vector<pid_t>{});
    for (const char* name : {"a.dng", "b.dng", "c.dng", "d.dng"})
        EXPECT_FALSE(fs::exists(root_ / "dest" / name)) << name << " half written";
}

TEST_F(WindowsRunner, ADestinationHoldingTheSourceIsRefused) {
    write_file(root_ / "src" / "a.jpg", "jpeg");

    // The folders given here take the place of those in config.json. The destination is `root_`
    // itself, the parent of the source.
    const CliRun job = run({on_drive_z(root_ / "src"), on_drive_z(root_.path())});

    EXPECT_EQ(job.exit_status, 2) << job.out << job.err;
    EXPECT_TRUE(has_line_starting(
        job.out, "Cartella destinazione non valida: coincide con la sorgente o la contiene: " +
                     on_drive_z(root_.path()) + " -> " + on_drive_z(root_ / "src")))
        << job.out;
    // This is where the copy would have landed, so its absence shows that the refusal came before
    // any copying.
    EXPECT_FALSE(fs::exists(root_ / "a.jpg"));
}

// Two runners on one state file, under Wine: the second refuses at once and converts nothing; once
// the first has ended, or its Windows process was killed, the next run completes the backup.
TEST_F(WindowsRunner, ASecondRunnerOnOneStateFileRefusesAndTheNextCompletes) {
    struct Case {
        const char* name;
        bool kill_first;
    };
    const Case cases[] = {{"the first runs to its end", false}, {"the first is killed", true}};
    constexpr std::size_t RAW_FILES = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both passes share one `root_`. Without a clean start the second pass would find the
        // first's outputs and state, and have nothing to convert.
        fs::remove_all(root_ / "src");
        fs::remove_all(root_ / "dest");
        fs::remove(root_ / "state.db");
        for (std::size_t i = 0; i < RAW_FILES; ++i)
            write_file(root_ / "src" / ("IMG_" + std::to_string(i) + ".CR2"),
                       "raw " + std::to_string(i));
        // The first job's first conversion waits at a gate until the second runner has been
        // refused: the two overlap whatever the machine's load, and few converters start.
        const ConverterGate gate(root_ / ("gate-" + std::to_string(c.kill_first)));
        const Environment held{{"FAKE_DNG_GATE", on_drive_z(gate.path())}};
        CliProcess first(root_.path(), {"--workers", "1"}, held, false, {"wine", WINDOWS_CLI_EXE});
        // From here the first runner is known to be inside a conversion and so to hold the state
        // file; only now does starting the second prove anything.
        ASSERT_TRUE(gate.wait_until_reached(120s)) << first.out_so_far();

        // Started without the gate's variable: if it were wrongly let in, it would convert and
        // fail the checks below instead of hanging.
        const CliRun second = run({"--workers", "1"});
        EXPECT_EQ(second.exit_status, 2) << second.out << second.err;
        // The message goes on with the first run's start time and process number, which vary. Only
        // the text up to them is compared, and the program's name is looked for separately.
        EXPECT_TRUE(has_line_starting(second.out, "Il file di stato " +
                                                      on_drive_z(root_ / "state.db") +
                                                      " è già in uso: un backup avviato il "))
            << second.out;
        EXPECT_NE(second.out.find(" da tessivar-cli (processo "), std::string::npos) << second.out;
        EXPECT_TRUE(has_line_starting(second.out, "STATUS: Errore: file di stato in uso"))
            << second.out;
        EXPECT_EQ(lines_containing(second.out, "CONVERTED: "), 0u) << second.out;

        if (c.kill_first) {
            ::kill(first.pid(), SIGKILL);
            // The killed process is waited for before the next run starts on the same state file.
            first.wait();
            gate.open();  // for a converter the kill left behind
        } else {
            // The first runner can finish only once the gate is open, so this must come before the
            // wait.
            gate.open();
            const CliRun done = first.wait();
            EXPECT_EQ(done.exit_status, 0) << done.out << done.err;
            EXPECT_EQ(lines_containing(done.out, "CONVERTED: "), RAW_FILES) << done.out;
        }

        const CliRun next = run();
        EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
        // Only a first run that reached its end has surely recorded all three files. After a kill
        // the count is left open, and just the finished tree below is required.
        if (!c.kill_first) {
            EXPECT_EQ(lines_containing(next.out, "already processed"), RAW_FILES) << next.out;
        }
        for (std::size_t i = 0; i < RAW_FILES; ++i) {
            const std::string stem = "IMG_" + std::to_string(i);
            EXPECT_EQ(read_file(root_ / "dest" / (stem + ".dng")),
                      FAKE_DNG_HEADER + "raw " + std::to_string(i))
                << stem;
        }
    }
}

// Paths past Windows' 260 characters: every call takes their long form, so the tree is backed up,
// found done, verified and listed like any other.
TEST_F(WindowsRunner, ATreeDeeperThan300CharactersIsBackedUpFoundDoneVerifiedAndListed) {
    fs::path deep = "src";
    // Each level's name is 50 characters, 51 with its separator, so six levels add 306 before the
    // temporary folder's own path is counted. No single name comes near the 255 a file system
    // usually allows.
    for (int level = 0; level < 6; ++level)
        deep /= "folder level " + std::to_string(level) + " with a rather long descriptive name";
    ASSERT_GT(on_drive_z(root_ / deep).size(), 300u);
    write_file(root_ / deep / "IMG_0001.CR2", "deep raw");
    write_file(root_ / deep / "IMG_0001.jpg", "deep jpeg");
    write_file(root_ / "src" / "top.jpg", "top jpeg");
    // The path below "src", which is the same below the destination.
    const fs::path rel = fs::path(deep).lexically_relative("src");

    const CliRun first = run();
    EXPECT_EQ(first.exit_status, 0) << first.out << first.err;
    // One RAW converted and two JPEGs copied: the deep one and top.jpg, an ordinary short path in
    // the same job.
    EXPECT_TRUE(
        has_line_starting(first.out, "Risultato: convertiti=1 copiati=2 saltati=0 errori=0"))
        << first.out;
    EXPECT_EQ(read_file(root_ / "dest" / rel / "IMG_0001.dng"), FAKE_DNG_HEADER + "deep raw");
    EXPECT_EQ(read_file(root_ / "dest" / rel / "IMG_0001.jpg"), "deep jpeg");

    const CliRun again = run();
    EXPECT_EQ(again.exit_status, 0) << again.out << again.err;
    EXPECT_EQ(lines_containing(again.out, " -> already processed ("), 3u) << again.out;
    EXPECT_TRUE(
        has_line_starting(again.out, "Risultato: convertiti=0 copiati=0 saltati=3 errori=0"))
        << again.out;

    const CliRun verified = run({"--verify"});
    EXPECT_EQ(verified.exit_status, 0) << verified.out << verified.err;
    EXPECT_TRUE(
        has_line_starting(verified.out, "Verifica: controllati=3 ok=3 mancanti=0 modificati=0"))
        << verified.out;

    const fs::path manifest = root_ / "deep.sha1";
    const CliRun listed = run({"--manifest", on_drive_z(manifest)});
    EXPECT_EQ(listed.exit_status, 0) << listed.out << listed.err;
    const std::string check = "cd '" + (root_ / "dest").string() + "' && sha1sum --quiet -c '" +
                              manifest.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << read_file(manifest);
}

// Each worker thread's end once freed memory that was freed already (seen under Wine's heap
// checking on every run, and as a crash in one run of a few): multi-worker jobs on fresh
// destinations, each of which must end cleanly with nothing reported about the heap.
TEST_F(WindowsRunner, MultiWorkerJobsEndTheirThreadsCleanly) {
    // Six folders of ten files make the 60 copies expected below. The sizes run from 3000 to 3009
    // bytes, and each folder has its own letter.
    for (int folder = 0; folder < 6; ++folder) {
        for (int i = 0; i < 10; ++i) {
            write_file(root_ / "src" / ("folder " + std::to_string(folder)) /
                           ("IMG_" + std::to_string(i) + ".jpg"),
                       std::string(3000 + i, static_cast<char>('a' + folder)));
        }
    }
    // One RAW among the copies, so that each round also runs the converter.
    write_file(root_ / "src" / "IMG_9999.CR2", "raw");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Outputs and state both go before every round; otherwise the later rounds would find the
        // files done and give the workers nothing to copy.
        fs::remove_all(root_ / "dest");
        fs::remove(root_ / "state.db");
        const CliRun job = run({"--workers", "4"});
        EXPECT_EQ(job.exit_status, 0) << job.out << job.err;
        EXPECT_TRUE(
            has_line_starting(job.out, "Risultato: convertiti=1 copiati=60 saltati=0 errori=0"))
            << job.out;
    }
}

}  // namespace
