// The second copy in the window: its entry, how it reaches "config.json", what the end of a job
// and a verification say about two destinations, and a real job that writes both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QTest>

#include "engine/util/paths.h"
#include "ui/panel/verify_controls.h"
#include "ui/results/destination_roots.h"
#include "ui/results/job_end_texts.h"
#include "ui/results/job_tally.h"
#include "ui_test_support.h"

namespace fs = std::filesystem;

namespace tessivar::ui {
namespace {

using tessivar::testing::read_file;
using tessivar::testing::write_file;
using testing::WindowHarness;
using testing::without_stamps;

// The configured path has to arrive in the entry at start; the rest pins the row's place in the
// panel and its texts, which a language switch must change along with the others.
TEST(SecondCopyEntry, SitsUnderTheDestinationAndSpeaksBothLanguages) {
    const std::string config = R"({"second_dest": "/media/disk2/foto"})";
    WindowHarness harness(&config);
    ModernApp& app = harness.app();
    // The layout gives the widgets their final places once the window is shown and its events are
    // processed; positions read earlier would mean nothing.
    app.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(app.entry_second_dest->text(), "/media/disk2/foto");
    EXPECT_EQ(app.lbl_second_dest->text(), "Seconda copia (opzionale)");
    EXPECT_EQ(app.btn_second_dest->text(), "Scegli");
    // The buddy ties the label to its entry for keyboard focus and for screen readers.
    EXPECT_EQ(app.lbl_second_dest->buddy(), app.entry_second_dest);
    // Between the destination's row and the converter's.
    const auto top = [](QWidget* widget) { return widget->mapTo(widget->window(), QPoint()).y(); };
    // Tops are measured in the window's coordinates, so widgets with different parents can be
    // compared. They grow downwards, so "greater" means lower: destination entry, this label, this
    // entry, then the converter's label.
    EXPECT_GT(top(app.lbl_second_dest), top(app.entry_dest));
    EXPECT_GT(top(app.entry_second_dest), top(app.lbl_second_dest));
    EXPECT_LT(top(app.entry_second_dest), top(app.lbl_adobe));
    // Centred on one line with its entry, to the pixel that rounding a half leaves.
    EXPECT_NEAR(top(app.btn_second_dest) + app.btn_second_dest->height() / 2.0,
                top(app.entry_second_dest) + app.entry_second_dest->height() / 2.0, 1.0);

    app._on_lang_change("EN");
    EXPECT_EQ(app.lbl_second_dest->text(), "Second copy (optional)");
    EXPECT_EQ(app.btn_second_dest->text(), "Browse");
}

TEST(SecondCopyEntry, ItsChooserFillsItUnlessCancelled) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    // The harness's dialogs answer with this path instead of opening a real chooser.
    harness.dialogs->next_path = "/media/disk2";
    app.btn_second_dest->click();
    EXPECT_EQ(app.entry_second_dest->text(), "/media/disk2");
    EXPECT_EQ(app.entry_dest->text(), "");
    // An empty path is what a cancelled chooser gives back, and it must not wipe the entry.
    harness.dialogs->next_path.clear();
    app.btn_second_dest->click();
    EXPECT_EQ(app.entry_second_dest->text(), "/media/disk2");
    // The title was recorded twice, so the second click did open the chooser. The unchanged entry
    // is therefore the result of the cancel and not of a button that did nothing.
    EXPECT_EQ(harness.dialogs->titles,
              (QStringList{"Seconda copia (opzionale)", "Seconda copia (opzionale)"}));
    EXPECT_FALSE(harness.stored_config().contains("second_dest"));  // nothing stored
}

// The key reaches the file once a second destination has been set, and then stays.
TEST(SecondCopyEntry, TheKeyIsWrittenOnceSetAndKeptWhenEmptied) {
    // One run: the file at start, the text then put into the entry, and whether the key is
    // expected in the saved file, with its value. `value` has no meaning when `stored` is false.
    struct Case {
        const char* config;
        const char* entry;
        bool stored;
        const char* value;
    };
    // The key is left out only when it was not in the file and the entry is empty. Emptying "/b2"
    // keeps the key with an empty value, and a key that was already empty stays too, so saving
    // never takes a key away from the file.
    const Case cases[] = {
        {R"({"dest": "/b"})", "", false, ""},
        {R"({"dest": "/b"})", "/b2", true, "/b2"},
        {R"({"dest": "/b", "second_dest": "/b2"})", "", true, ""},
        {R"({"dest": "/b", "second_dest": ""})", "", true, ""},
        {R"({"dest": "/b", "second_dest": "/b2"})", "/b3", true, "/b3"},
    };
    for (const Case& c : cases) {
        const std::string config = c.config;
        WindowHarness harness(&config);
        ModernApp& app = harness.app();
        app.entry_second_dest->setText(c.entry);
        app.btn_savecfg->click();
        const ConfigRecord stored = harness.stored_config();
        EXPECT_EQ(stored.contains("second_dest"), c.stored) << c.config << " " << c.entry;
        // The value is looked up only where the key is expected; the first case has none to read.
        if (c.stored) {
            EXPECT_EQ(stored["second_dest"], c.value) << c.config << " " << c.entry;
        }
        // The gathering after the save follows the same rule, so a later save would not add or
        // drop the key either.
        EXPECT_EQ(app._gather_config_from_ui().contains("second_dest"), c.stored) << c.config;
    }
}

TEST(SecondCopyEntry, AFileWithoutTheKeyStaysByteForByteThroughSaveAndStart) {
    // The job's folders lie in a directory of their own, apart from the one that holds the config
    // file.
    tessivar::testing::TempDir folders;
    write_file(folders / "photos" / "a.jpg", "jpeg");
    ConfigRecord record = DEFAULT_CONFIG;
    record["source"] = (folders / "photos").string();
    record["dest"] = (folders / "backup").string();
    record["adobe"] = tessivar::testing::fake_converter_path();
    record["lang"] = "it";
    // The starting text is written by the same formatter that saving uses. Without that, a
    // difference in spacing or key order would break the byte comparison even though no setting
    // had changed.
    const std::string config = format_config(record);
    WindowHarness harness(&config);
    ModernApp& app = harness.app();
    ASSERT_EQ(app.entry_second_dest->text(), "");

    app.btn_savecfg->click();
    EXPECT_EQ(read_file(harness.dir() / "config.json"), config);

    // Starting stores the settings as well, so it is a second way by which an unwanted key could
    // reach the file.
    app.btn_start->click();
    ASSERT_TRUE(app.engine->is_running());
    // Blocks until the job is over, so both the copied file and the config file are in their final
    // state when they are read.
    app.engine->wait_until_idle();
    EXPECT_TRUE(fs::exists(folders / "backup" / "a.jpg"));
    EXPECT_EQ(read_file(harness.dir() / "config.json"), config);
}

// Only the path and the outcome matter to the texts tested here; the other fields are fixed
// fillers.
FileResult row(const char* src, FileOutcome status) {
    return FileResult{src, ".", status, "", 0.0};
}

// One ended job, described by what the tally is told about it, with the two texts expected from
// its summary.
struct EndCase {
    const char* name;
    JobKind kind;
    // Empty for a job with a single destination; the texts then say nothing about copies.
    std::vector<std::string> destinations;
    std::vector<FileResult> rows;
    std::int64_t total;
    JobEnd status;
    const char* lang;
    const char* notification;
    const char* closing;  // the window's lines after the status, joined
};

// These cases need no window: they feed a `JobTally` directly and compare the texts made from its
// summary. For a backup to two destinations the copies are called complete only after Completed
// without an error row, and skipped files do not spoil that. An error, an interruption, a refusal
// or a lost drive makes them incomplete. Ready with no files makes no statement at all.
class TwoDestinationEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(TwoDestinationEnds, TheNotificationAndTheClosingLinesSayIt) {
    const EndCase& c = GetParam();
    JobTally tally;
    // The tally is used in the order of a real job: start, progress with the total, one count for
    // each result, then the finish, which hands out the summary. The total has to be known by
    // then, as an interrupted job reports "1 file su 5".
    tally.started(c.kind, {}, c.destinations);
    tally.progress(0, c.total);
    for (const FileResult& result : c.rows)
        tally.count(result);
    const JobSummary summary = tally.finish(c.status);
    EXPECT_EQ(job_summary_text(summary, c.lang), QString::fromUtf8(c.notification));
    // For a backup the closing lines leave out the headline, since the log already has the status
    // line above them. For a verification they repeat the verdict and, where something is wrong,
    // add what to do, which the notification leaves out.
    EXPECT_EQ(closing_lines(summary, c.lang).join('\n'), QString::fromUtf8(c.closing));
}

// The first path is a plain text prefix of the second on purpose: a comparison of characters alone
// would count the second copy's rows under the first.
const std::vector<std::string> TWO{"/backup", "/backup2"};

// In the verification with problems, five rows split into two under "/backup", one of them
// changed, and three under "/backup2", one missing and one unreadable. That gives 1 of 2 and 2 of
// 3, and 3 of 5 in the headline. A root without rows is reported as "no file checked" and not as
// intact, and a verification that could not run has no lines for the single roots.
INSTANTIATE_TEST_SUITE_P(
    Endings, TwoDestinationEnds,
    ::testing::Values(
        EndCase{"complete_it",
                JobKind::Backup,
                TWO,
                {row("/p/a.cr2", FileOutcome::Converted), row("/p/b.jpg", FileOutcome::Copied)},
                2,
                JobEnd::Completed,
                "it",
                "Backup completato: 2 file.\nEntrambe le copie complete.",
                "Entrambe le copie complete."},
        EndCase{"complete_en",
                JobKind::Backup,
                TWO,
                {row("/p/a.cr2", FileOutcome::Skipped)},
                1,
                JobEnd::Completed,
                "en",
                "Backup completed: 1 files.\nBoth copies complete.",
                "Both copies complete."},
        EndCase{"an_error_en",
                JobKind::Backup,
                TWO,
                {row("/p/a.cr2", FileOutcome::Converted), row("/p/b.jpg", FileOutcome::Error)},
                2,
                JobEnd::Completed,
                "en",
                "Backup completed with errors: 1 errors in 2 files.\n"
                "Copies incomplete: not every file is in both destinations.",
                "Copies incomplete: not every file is in both destinations."},
        EndCase{"interrupted_it",
                JobKind::Backup,
                TWO,
                {row("/p/a.cr2", FileOutcome::Converted)},
                5,
                JobEnd::Interrupted,
                "it",
                "Backup interrotto: 1 file su 5 elaborati.\n"
                "Copie incomplete: non tutti i file sono in entrambe le destinazioni.",
                "Copie incomplete: non tutti i file sono in entrambe le destinazioni."},
        EndCase{"refused_it",
                JobKind::Backup,
                TWO,
                {},
                0,
                JobEnd::DestinationInvalid,
                "it",
                "Backup non eseguito: Errore: destinazione non valida\n"
                "Copie incomplete: non tutti i file sono in entrambe le destinazioni.",
                "Copie incomplete: non tutti i file sono in entrambe le destinazioni."},
        EndCase{"lost_drive_en",
                JobKind::Backup,
                TWO,
                {row("/p/a.cr2", FileOutcome::Converted)},
                3,
                JobEnd::DestinationLost,
                "en",
                "Backup not run: Errore: destinazione non più disponibile\n"
                "Copies incomplete: not every file is in both destinations.",
                "Copies incomplete: not every file is in both destinations."},
        EndCase{"nothing_to_copy_it",
                JobKind::Backup,
                TWO,
                {},
                0,
                JobEnd::Ready,
                "it",
                "Backup completato: 0 file.",
                ""},
        EndCase{"one_destination_it",
                JobKind::Backup,
                {},
                {row("/p/b.jpg", FileOutcome::Error)},
                1,
                JobEnd::Completed,
                "it",
                "Backup completato con errori: 1 errori su 1 file.",
                ""},
        // "/backup2/..." lies under the second root, not the first.
        EndCase{"verify_problems_it",
                JobKind::Verify,
                TWO,
                {row("/backup/a.jpg", FileOutcome::Ok), row("/backup2/a.jpg", FileOutcome::Missing),
                 row("/backup/2024/b.dng", FileOutcome::Changed),
                 row("/backup2/2024/b.dng", FileOutcome::Ok),
                 row("/backup2/2024/c.jpg", FileOutcome::Unreadable)},
                5,
                JobEnd::ProblemsFound,
                "it",
                "Backup NON integro: 3 file su 5 controllati (mancanti 1, modificati 1, "
                "illeggibili 1).\n"
                "/backup: NON integra, 1 file su 2 (mancanti 0, modificati 1, illeggibili 0).\n"
                "/backup2: NON integra, 2 file su 3 (mancanti 1, modificati 0, illeggibili 1).",
                "Backup NON integro: 3 file su 5 controllati (mancanti 1, modificati 1, "
                "illeggibili 1).\n"
                "/backup: NON integra, 1 file su 2 (mancanti 0, modificati 1, illeggibili 0).\n"
                "/backup2: NON integra, 2 file su 3 (mancanti 1, modificati 0, illeggibili 1).\n"
                "Cosa fare: premi «Avvia Backup»: il prossimo backup li riscrive dall'altra copia "
                "o dalla sorgente; poi verifica di nuovo."},
        EndCase{"verify_one_side_en",
                JobKind::Verify,
                TWO,
                {row("/backup/a.jpg", FileOutcome::Ok), row("/backup/b.jpg", FileOutcome::Ok)},
                2,
                JobEnd::Completed,
                "en",
                "Backup intact: all 2 files checked are as written.\n"
                "/backup: 2 files checked, all as written.\n/backup2: no file checked.",
                "Backup intact: all 2 files checked are as written.\n"
                "/backup: 2 files checked, all as written.\n/backup2: no file checked."},
        EndCase{"verify_not_run_en",
                JobKind::Verify,
                TWO,
                {},
                0,
                JobEnd::DestinationInvalid,
                "en",
                "Verification not run (Errore: destinazione non valida).",
                "Verification not run (Errore: destinazione non valida).\nWhat to do: connect "
                "the backup drive and check the destination folder."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DestinationRoots, ARowBelongsToTheRootItLiesUnder) {
    // `index` is the position in `roots`, not a fixed meaning of first or second copy.
    struct Case {
        const char* path;
        std::vector<std::string> roots;
        std::size_t index;
    };
    // The same path moves from index 1 to 0 when the roots change places. "/" already ends in a
    // separator, so looking for the root followed by a slash would miss "/a.jpg". A relative path
    // belongs to ".", while an absolute one goes to the absolute root.
    const Case cases[] = {
        {"/backup/a.jpg", {"/backup", "/backup2"}, 0},
        {"/backup2/a.jpg", {"/backup", "/backup2"}, 1},
        {"/backup2/a.jpg", {"/backup2", "/backup"}, 0},
        {"/a.jpg", {"/backup", "/"}, 1},
        {"a.jpg", {"/mnt/b", "."}, 1},
        {"/mnt/b/a.jpg", {"/mnt/b", "."}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(destination_index(c.path, c.roots), c.index) << c.path;
}

TEST(DestinationRoots, TwoOnlyWithASecondDestination) {
    // A missing key and an empty value mean the same, one destination, and both give an empty list
    // rather than a list of one.
    EXPECT_EQ(two_destinations(ConfigRecord{{"dest", "/b"}}), std::vector<std::string>{});
    EXPECT_EQ(two_destinations(ConfigRecord{{"dest", "/b"}, {"second_dest", ""}}),
              std::vector<std::string>{});
    // The roots come back in the form `path_value` gives them, so the trailing and the doubled
    // slash are compared through that function and not spelled out here.
    EXPECT_EQ(two_destinations(ConfigRecord{{"dest", "/b/"}, {"second_dest", "/c//d"}}),
              (std::vector<std::string>{path_value("/b/"), path_value("/c//d")}));
}

// A dry run writes no copy: it claims none complete.
TEST(SecondCopyWindow, ADryRunSaysNothingAboutTheCopies) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    // Source and destinations are given as relative names in this test, and the job finds the
    // photo in the harness's own directory.
    write_file(harness.dir() / "photos" / "a.jpg", "jpeg");
    app.entry_src->setText("photos");
    app.entry_dest->setText("backup");
    app.entry_second_dest->setText("backup2");
    app.entry_adobe->setText(QString::fromStdString(tessivar::testing::fake_converter_path()));
    app.chk_dry->setChecked(true);
    app.btn_start->click();
    // The job is over after this, but its events are still in the queue; the poll turns them into
    // log lines and the notification.
    app.engine->wait_until_idle();
    app._poll_event_queue();
    ASSERT_EQ(harness.notifications->shown.size(), 1u);
    // The file is counted as in a real run, but the line about both copies must be missing.
    EXPECT_EQ(harness.notifications->shown[0].body, "Backup completato: 1 file.");
    const QStringList lines = without_stamps(harness.log_lines());
    const auto status = lines.indexOf("STATUS: Completato");
    // `indexOf` gives -1 when the line is absent, and the slice below would then start at 0 and
    // compare the whole log.
    ASSERT_GE(status, 0) << lines.join('\n').toStdString();
    // Nothing may stand between the status and the engine's own last line, which is where a
    // statement about the copies would appear.
    EXPECT_EQ(lines.mid(status + 1), QStringList{"Engine terminato."});
}

// Every file below `root`, by its path relative to it, with its content.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    // Keyed by path, so two trees are equal when they hold the same files with the same content,
    // in whatever order the directories are read.
    std::map<std::string, std::string> files;
    std::error_code missing;
    // With the error code, a root that does not exist gives an empty map instead of an exception.
    // Two missing trees would therefore compare equal, so a caller should check the size as well.
    for (const auto& entry : fs::recursive_directory_iterator(root, missing)) {
        // Directories are not recorded, so an empty one makes no difference. Paths are written
        // with forward slashes on every platform, which lets a test look up "2024/IMG_0001.dng".
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
    }
    return files;
}

// The real window runs a real job to two destinations with the stand-in converter, then checks
// both and finds what was taken from the second.
TEST(SecondCopyWindow, AJobWritesBothTreesAndVerifySaysWhichOneLacksAFile) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    const fs::path src = harness.dir() / "photos";
    const fs::path first = harness.dir() / "backup";
    // The parent "disk2" is not created here, so the job has to make more than the last folder of
    // the path.
    const fs::path second = harness.dir() / "disk2" / "backup";
    // The raw file and the JPEG share a stem: one becomes a .dng and the other is copied under its
    // own name, so three sources must give three files in each tree.
    write_file(src / "2024" / "IMG_0001.CR2", "raw one");
    write_file(src / "2024" / "IMG_0001.jpg", "jpeg one");
    write_file(src / "IMG_0002.jpg", "jpeg two");
    app.entry_src->setText(QString::fromStdString(src.string()));
    app.entry_dest->setText(QString::fromStdString(first.string()));
    app.entry_second_dest->setText(QString::fromStdString(second.string()));
    app.entry_adobe->setText(QString::fromStdString(tessivar::testing::fake_converter_path()));

    app.btn_start->click();
    // Unlike a blocking wait, this keeps the window's event loop running while the engine works,
    // for 30 seconds at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.engine->is_running(); }, 30000));
    app._poll_event_queue();

    // The settings were never saved by hand; starting the job stored them.
    EXPECT_EQ(harness.stored_config()["second_dest"], second.string());
    const auto first_tree = tree_of(first);
    // Exactly the three results: the job leaves no files of its own in the destination. The count
    // also makes sure that the comparison with the second tree is not one of two empty maps.
    EXPECT_EQ(first_tree.size(), 3u);
    EXPECT_TRUE(first_tree.contains("2024/IMG_0001.dng"));
    EXPECT_EQ(tree_of(second), first_tree);
    const QStringList lines = without_stamps(harness.log_lines());
    const auto status = lines.indexOf("STATUS: Completato");
    ASSERT_GE(status, 0) << lines.join('\n').toStdString();
    // `value` gives an empty string past the end of the list, so a missing line fails the
    // comparison instead of stopping the program.
    EXPECT_EQ(lines.value(status + 1), "Entrambe le copie complete.");
    ASSERT_EQ(harness.notifications->shown.size(), 1u);
    EXPECT_EQ(harness.notifications->shown[0].body,
              "Backup completato: 3 file.\nEntrambe le copie complete.");

    // The backup's texts were checked in Italian; those of the manifest and the verification below
    // are expected in English.
    app._on_lang_change("EN");
#ifndef _WIN32
    // Export manifest writes one manifest beside each tree; the log tells how to check each, with
    // a POSIX shell's commands here.
    harness.dialogs->next_path = QString::fromStdString((first / "tessivar.sha1").string());
    // The chooser names only the first manifest. The second is written under the same file name in
    // the other tree.
    app.btn_manifest->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.engine->is_running(); }, 30000));
    app._poll_event_queue();
    // Keeps just the lines with the shell commands, one for each destination, the first
    // destination's ahead of the second's.
    const QStringList checks = without_stamps(harness.log_lines()).filter("without Tessivar");
    ASSERT_EQ(checks.size(), 2) << without_stamps(harness.log_lines()).join('\n').toStdString();
    const QString check_first = "To check the backup without Tessivar: ";
    const QString check_second = "To check the second copy without Tessivar: ";
    EXPECT_EQ(checks[0],
              check_first + QString::fromStdString("cd " + first.string() + " && sha1sum -c " +
                                                   (first / "tessivar.sha1").string()));
    EXPECT_EQ(checks[1],
              check_second + QString::fromStdString("cd " + second.string() + " && sha1sum -c " +
                                                    (second / "tessivar.sha1").string()));
    // Cutting off the label leaves the bare command, just as a user would copy it from the log.
    for (const QString& check :
         {checks[0].mid(check_first.size()), checks[1].mid(check_second.size())}) {
        // The parentheses make the redirection cover both `cd` and `sha1sum`. The exit code is 0
        // only if the folder can be entered and every listed file matches its sum.
        EXPECT_EQ(std::system(("(" + check.toStdString() + ") >/dev/null 2>&1").c_str()), 0)
            << check.toStdString();
    }
#endif

    // Removed only after the manifests have been checked, as the second `sha1sum` would otherwise
    // fail on this file.
    fs::remove(second / "IMG_0002.jpg");
    app.verify_controls->btn_verify->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.engine->is_running(); }, 30000));
    app._poll_event_queue();
    // The backup's notification is still in the list, so the verdict is the last entry.
    const QString verdict = harness.notifications->shown.back().body;
    // Three files in each tree make 6 checked. The removed one still counts among them, as
    // missing, so the second copy reads 1 of 3. A manifest lying in the tree is not counted as a
    // file of the backup.
    EXPECT_EQ(
        verdict,
        QString::fromStdString(
            "Backup NOT intact: 1 of 6 files checked (missing 1, changed 0, unreadable 0).\n" +
            first.string() + ": 3 files checked, all as written.\n" + second.string() +
            ": NOT intact, 1 of 3 files (missing 1, changed 0, unreadable 0)."));
}

}  // namespace
}  // namespace tessivar::ui
