// Verify and Export manifest in the window, on a tree backed up through the window itself with
// the stand-in converter, a real state file and real outputs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include <QRegularExpression>
#include <QTest>

#include "engine/fs/failing_file_system.h"
#include "engine/fs/file_io.h"
#include "engine/fs/sha1.h"
#include "engine/util/paths.h"
#include "ui/panel/verify_controls.h"
#include "ui/results/job_end_texts.h"
#include "ui/results/job_tally.h"
#include "ui/results/results_model.h"
#include "ui/text/lang.h"
#include "ui_test_support.h"

namespace fs = std::filesystem;

namespace tessivar::ui {
namespace {

using tessivar::testing::read_file;
using tessivar::testing::write_file;
using testing::ShownBox;
using testing::WindowHarness;
using testing::without_stamps;

// The two things a test compares about a results row. The defaulted equality lets EXPECT_EQ
// compare whole maps of rows, so a correct verdict with the wrong tint still fails.
struct Row {
    FileOutcome status;
    QColor colour;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace.
// Without it a failed comparison would print the raw bytes of the rows.
void PrintTo(const Row& row, std::ostream* out) {
    *out << outcome_word(row.status) << ' ' << row.colour.name().toStdString();
}

// A tree backed up through the window: a RAW file (a DNG), three JPEG files.
class WindowVerify : public ::testing::Test {
protected:
    void SetUp() override {
        // Each file's content holds its own relative path, for example "content of 2024/b.jpg", so
        // no two files share a SHA-1 and a test can predict the bytes a repair must bring back.
        for (const char* name : {"IMG_0001.CR2", "a.jpg", "2024/b.jpg", "2024/c.jpg"})
            write_file(src() / name, std::string("content of ") + name);
        app().entry_src->setText(QString::fromStdString(src().string()));
        app().entry_dest->setText(QString::fromStdString(dest().string()));
        app().entry_adobe->setText(
            QString::fromStdString(tessivar::testing::fake_converter_path()));
        // Runs last because it needs the files and the three fields above. A fatal failure raised
        // inside it keeps GoogleTest from running the test body.
        backup();
    }

    ModernApp& app() { return harness_.app(); }
    fs::path src() const { return harness_.dir() / "photos"; }
    fs::path dest() const { return harness_.dir() / "backup"; }
    QPushButton* verify_button() { return app().verify_controls->btn_verify; }
    QLineEdit* limit_entry() { return app().verify_controls->entry_verify_limit; }

    void backup() {
        app().btn_start->click();
        wait_for_the_end();
        ASSERT_TRUE(harness_.log_lines().last().endsWith("Engine terminato."));
    }
    // Until the job thread has gone and the window has shown everything it posted.
    void wait_for_the_end() {
        // qWaitFor keeps processing events while it waits, so the window stays live during the
        // job. On a timeout the ASSERT leaves only this helper, and the caller carries on with the
        // failure recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app().engine->is_running(); }, 30000));
        // Called directly once the thread is gone, so the assertions that follow do not depend on
        // when the window would next do this by itself.
        app()._poll_event_queue();
        app()._flush_tree_buffer();
    }
    void verify() {
        verify_button()->click();
        wait_for_the_end();
    }
    // Keys are paths relative to the destination with forward slashes, so one expected map serves
    // every platform. Row order is lost, and a second row for the same path would replace the
    // first.
    std::map<std::string, Row> rows() {
        std::map<std::string, Row> named;
        for (int row = 0; row < app().results->rowCount(); ++row) {
            const QColor colour =
                app()
                    .results->data(app().results->index(row, 0), Qt::BackgroundRole)
                    .value<QBrush>()
                    .color();
            // For a verification the row's `src` is the checked output, not the original photo,
            // which is why it is taken relative to dest().
            named[fs::relative(app().results->row(row).src, dest()).generic_string()] = {
                app().results->row(row).status, colour};
        }
        return named;
    }
    QStringList log_texts() { return without_stamps(harness_.log_lines()); }

    // GoogleTest builds a new fixture for each test, so the folder, log, boxes and notifications
    // begin afresh every time.
    WindowHarness harness_;
};

// The tints are spelled out here instead of being read from the window's code, so a changed
// palette shows up as a failure.
const QColor OK_COLOUR("#DDF3DD");
const QColor CHANGED_COLOUR("#FFDDB8");
const QColor MISSING_COLOUR("#FFC9C9");

TEST_F(WindowVerify, AWholeBackupIsCheckedRowByRowWithoutStoringThePanel) {
    app()._on_lang_change("EN");
    // Read after the language switch, so anything that switch stores is already in the snapshot
    // and only the verification could make the final comparison differ.
    const std::string stored_before = read_file(harness_.dir() / "config.json");
    app().entry_workers->setText("2");  // a pending edit: used, not stored

    verify();

    // The RAW file appears as IMG_0001.dng because the outputs are checked, not the sources.
    EXPECT_EQ(rows(), (std::map<std::string, Row>{{"IMG_0001.dng", {FileOutcome::Ok, OK_COLOUR}},
                                                  {"a.jpg", {FileOutcome::Ok, OK_COLOUR}},
                                                  {"2024/b.jpg", {FileOutcome::Ok, OK_COLOUR}},
                                                  {"2024/c.jpg", {FileOutcome::Ok, OK_COLOUR}}}));
    const QStringList lines = log_texts();
    // The window's own lines follow the chosen language, while the engine's lines and the STATUS
    // line stay Italian. That is why both languages are expected in one log.
    EXPECT_EQ(lines.value(0), "Verification started...");
    EXPECT_EQ(lines.value(1), QString::fromStdString("Verifica avviata: " + dest().string()));
    EXPECT_TRUE(lines.contains(
        "Verifica: controllati=4 ok=4 mancanti=0 modificati=0 illeggibili=0; non verificati=0"));
    // The closing lines are located relative to the status line. indexOf gives -1 when it is
    // absent, so the ASSERT must stop the test before `status + 1` would point at an unrelated
    // line.
    const auto status = lines.indexOf("STATUS: Completato");
    ASSERT_GE(status, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(status + 1), "Backup intact: all 4 files checked are as written.");
    EXPECT_EQ(lines.last(), "Engine terminato.");
    EXPECT_EQ(app().lbl_counter->text(), "Files: 4/4");
    EXPECT_DOUBLE_EQ(app().progress_fraction(), 1.0);
    EXPECT_EQ(read_file(harness_.dir() / "config.json"), stored_before);
    ASSERT_EQ(harness_.notifications->shown.size(), 2u);  // the backup's, then the check's
    EXPECT_EQ(harness_.notifications->shown[1].body,
              "Backup intact: all 4 files checked are as written.");
}

// Damage a person cannot see from the file's size or times.
void change_first_byte_keeping_times(const fs::path& file) {
    FileSystem& files = file_system();
    // The times must be noted before the write below, because writing the file moves its
    // modification time.
    FileStatus before;
    ASSERT_EQ(files.status(path_text(file), before, false), 0);
    std::string content = read_file(file);
    // Flipping the lowest bit always changes the byte and keeps the length: the 'c' of "content"
    // (0x63) becomes 'b' (0x62). The file must not be empty, since its first byte is accessed
    // unchecked.
    content[0] = static_cast<char>(content[0] ^ 0x01);
    write_file(file, content);
    // The file is opened again only after the write has finished. Setting the times any earlier
    // would let the write overwrite them.
    OpenFile retimed;
    ASSERT_EQ(retimed.open(path_text(file), OpenFor::retiming), 0);
    ASSERT_EQ(files.set_times(retimed.get(), before.access_ns, before.modify_ns), 0);
}

// What `sha1sum -c` says of a manifest whose paths need no escapes: whether every file it names,
// relative to `folder`, still has its SHA-1.
bool manifest_holds(const fs::path& folder, const fs::path& manifest) {
    std::istringstream lines(read_file(manifest));
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        // A line is 40 hex digits, two spaces, then the path from index 42, so 43 characters is
        // the shortest line that names a file. Any other shape makes the whole manifest fail.
        if (line.size() < 43 || line.compare(40, 2, "  ") != 0) return false;
        if (sha1_of_file(path_text(folder / fs_path(line.substr(42)))) != line.substr(0, 40))
            return false;
        ++checked;
    }
    // An empty manifest must not count as holding, or an export that wrote nothing would pass.
    return checked > 0;
}

TEST_F(WindowVerify, DamageIsTaggedSaidPlainlyAndTheNextBackupRepairsIt) {
    // Size and times still match the backup, so only reading the content can reveal this change,
    // whereas the file removed next is simply absent.
    change_first_byte_keeping_times(dest() / "a.jpg");
    fs::remove(dest() / "2024" / "b.jpg");

    verify();

    EXPECT_EQ(rows(),
              (std::map<std::string, Row>{{"IMG_0001.dng", {FileOutcome::Ok, OK_COLOUR}},
                                          {"a.jpg", {FileOutcome::Changed, CHANGED_COLOUR}},
                                          {"2024/b.jpg", {FileOutcome::Missing, MISSING_COLOUR}},
                                          {"2024/c.jpg", {FileOutcome::Ok, OK_COLOUR}}}));
    const QStringList lines = log_texts();
    // The counts add up to the four recorded outputs: 2 ok, 1 missing, 1 changed. A missing file
    // still counts as checked, which is why the verdict below says 2 out of 4.
    EXPECT_TRUE(lines.contains(
        "Verifica: controllati=4 ok=2 mancanti=1 modificati=1 illeggibili=0; non verificati=0"));
    const auto status = lines.indexOf("STATUS: Problemi trovati");
    ASSERT_GE(status, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(status + 1),
              "Backup NON integro: 2 file su 4 controllati (mancanti 1, "
              "modificati 1, illeggibili 0).");
    EXPECT_EQ(lines.value(status + 2),
              QString::fromUtf8("Cosa fare: premi «Avvia Backup»: il prossimo backup li riscrive "
                                "dalla sorgente (se li ha ancora); poi verifica di nuovo."));
    EXPECT_EQ(harness_.notifications->shown.back().body,
              "Backup NON integro: 2 file su 4 controllati (mancanti 1, modificati 1, "
              "illeggibili 0).");

    backup();
    // The sources were never touched, so the backup can restore both files, including a.jpg, whose
    // size and times gave no hint of damage.
    EXPECT_EQ(read_file(dest() / "a.jpg"), "content of a.jpg");
    EXPECT_EQ(read_file(dest() / "2024" / "b.jpg"), "content of 2024/b.jpg");
    verify();
    // The log holds only the latest job's lines, as the first test shows by finding the start
    // message at index 0. This status therefore belongs to the second check and not to the backup
    // before it.
    EXPECT_TRUE(log_texts().contains("STATUS: Completato"));
}

// Every read of an output waits, as on a slow drive, from the moment it is made.
class SlowReads {
public:
    explicit SlowReads(std::chrono::milliseconds delay) { files_.slow_down(FileCall::read, delay); }

private:
    // Must be declared before `in_place_`, which refers to it: members are built in this order and
    // destroyed in reverse, so the reference never outlives its target.
    FailingFileSystem files_;
    FileSystemInPlace in_place_{files_};
};

class SlowWindowVerify : public WindowVerify {
protected:
    void SetUp() override {
        // These files must exist before the base SetUp, which runs the backup. With its own four
        // they make the 40 outputs the tests below count on.
        for (int i = 0; i < 36; ++i)
            write_file(src() / "many" / ("f" + std::to_string(i) + ".jpg"), std::to_string(i));
        WindowVerify::SetUp();
        // Set after the backup, so it applies to the verification only. Taken one after another at
        // 100 ms or more each, 40 files need at least 4 s, which leaves time to interrupt the job.
        app().entry_workers->setText("1");
    }
};

TEST_F(SlowWindowVerify, StopEndsItCleanlyAndNoOtherJobStartsMeanwhile) {
    SlowReads slow(std::chrono::milliseconds(100));
    verify_button()->click();
    ASSERT_TRUE(app().engine->is_running());
    // Waiting for the first row guarantees that Stop arrives in the middle of the check, with at
    // least one file done and most still to do.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().results->rowCount() > 0; }, 10000));

    // Both clicks must be refused while the verification runs, hence the count of two for each of
    // the two refusal messages below.
    app().btn_start->click();
    verify_button()->click();
    // The answer has to be queued before the click, because click() runs the handler to its end
    // before it returns.
    harness_.boxes->answers = {true};
    app().btn_stop->click();
    wait_for_the_end();

    const QStringList lines = log_texts();
    EXPECT_EQ(lines.count("Job già in esecuzione."), 2);
    EXPECT_EQ(lines.count("Engine già in esecuzione"), 2);
    EXPECT_TRUE(lines.contains("Stop richiesto"));
    const auto status = lines.indexOf("STATUS: Interrotto");
    ASSERT_GE(status, 0) << lines.join('\n').toStdString();
    // How many files were checked depends on timing, so the number is captured and only bounded
    // afterwards. The total of 40 is fixed and matched literally.
    const auto verdict = QRegularExpression(
                             "^Verifica interrotta: (\\d+) file su 40 controllati, nessun problema "
                             "trovato\\.$")
                             .match(lines.value(status + 1));
    ASSERT_TRUE(verdict.hasMatch()) << lines.value(status + 1).toStdString();
    // Start emptied the table meanwhile; the count covers the whole verification.
    EXPECT_GE(verdict.captured(1).toInt(), app().results->rowCount());
    EXPECT_LT(verdict.captured(1).toInt(), 40);
    EXPECT_EQ(lines.value(status + 2),
              QString::fromUtf8("Premi di nuovo «Verifica backup» per continuare: si riparte dai "
                                "file verificati da più tempo."));
    EXPECT_EQ(lines.last(), "Engine terminato.");
}

TEST_F(SlowWindowVerify, ASliceEndsAtItsLimitAndTheNextGoesOn) {
    app()._on_lang_change("EN");
    {
        // The block limits the slowdown to the first slice. The second verification then reads all
        // 40 files at normal speed.
        SlowReads slow(std::chrono::milliseconds(100));
        // The limit is shorter than a single delayed read, so it expires while the first work is
        // in hand. That work is still finished, which is why at least one row is expected.
        limit_entry()->setText("0,001");  // 60 ms: only the outputs already taken are checked
        verify();
    }
    const int checked = app().results->rowCount();
    ASSERT_GE(checked, 1);
    ASSERT_LT(checked, 40);
    QStringList lines = log_texts();
    const auto status = lines.indexOf("STATUS: Limite di tempo raggiunto");
    ASSERT_GE(status, 0) << lines.join('\n').toStdString();
    // The two numbers must add up to 40: with 3 files checked the text says 37 still to verify.
    EXPECT_EQ(lines.value(status + 1),
              QString("Partial verification (time limit): %1 files checked, no problem found; %2 "
                      "still to verify.")
                  .arg(checked)
                  .arg(40 - checked));
    EXPECT_EQ(lines.value(status + 2),
              QString::fromUtf8("Press “Verify backup” again to go on: it starts with the files "
                                "verified longest ago."));
    // Copied as a string because the next verification refills the table.
    const std::string first_of_slice = app().results->row(0).src;

    limit_entry()->clear();
    verify();
    EXPECT_EQ(app().results->rowCount(), 40);
    // The files left over from the slice come ahead of those it checked, so the full run cannot
    // open with the same file.
    EXPECT_NE(app().results->row(0).src, first_of_slice);  // the ones never verified first
    EXPECT_TRUE(log_texts().contains("STATUS: Completato"));
}

TEST_F(WindowVerify, RefusesABadLimitAnEmptyDestinationAndARunningBackup) {
    // A word, zero, a negative number and a number with a unit are each refused with a box, and no
    // job starts. The boxes are cleared every round so that exactly one is expected.
    for (const char* limit : {"soon", "0", "-5", "10m"}) {
        harness_.boxes->shown.clear();
        limit_entry()->setText(limit);
        verify_button()->click();
        EXPECT_EQ(harness_.boxes->shown,
                  (std::vector<ShownBox>{
                      {"error", QString::fromUtf8("Limite di tempo non valido: scrivi i minuti "
                                                  "(per esempio 30) oppure lascia vuoto per "
                                                  "verificare tutto.")}}))
            << limit;
        EXPECT_FALSE(app().engine->is_running());
    }
    limit_entry()->clear();
    harness_.boxes->shown.clear();
    // Verify and Export manifest both need a destination, so each click adds its own error box.
    app().entry_dest->clear();
    verify_button()->click();
    app().btn_manifest->click();
    EXPECT_EQ(harness_.boxes->shown,
              (std::vector<ShownBox>{{"error", "Cartella destinazione non valida."},
                                     {"error", "Cartella destinazione non valida."}}));
    EXPECT_FALSE(app().engine->is_running());

    app().entry_dest->setText(QString::fromStdString(dest().string()));
    // Set before Start so that the converter process inherits it. The delay keeps the backup
    // running long enough for the Verify click to meet it.
    tessivar::testing::ScopedEnv slow_converter("FAKE_DNG_SLEEP_MS", "400");
    // A RAW file that has not been backed up yet gives the converter something to do, otherwise
    // its delay might never come into play.
    write_file(src() / "IMG_0002.CR2", "raw two");
    app().btn_start->click();
    ASSERT_TRUE(app().engine->is_running());
    const int rows_of_backup = app().results->rowCount();
    verify_button()->click();
    // Nothing since the Start click has waited for events, so the log is exactly what the two
    // clicks wrote themselves.
    EXPECT_EQ(log_texts(), (QStringList{"Avviato job...", "Job già in esecuzione."}));
    EXPECT_EQ(app().results->rowCount(), rows_of_backup);  // the backup's table stays
    // Stops through the engine instead of the Stop button, so no box needs an answer queued.
    app().engine->stop();
    wait_for_the_end();
}

TEST(SliceLimit, MinutesWithAPointOrACommaNothingElse) {
    // Each case is the text, whether it is valid, and the limit in seconds. Valid without seconds
    // means no limit, and minutes are multiplied by 60, so "1,5" gives 90. "1e9" and "inf" are
    // refused although a general number parser would take them.
    const std::pair<const char*, SliceLimit> cases[] = {
        {"", {true, std::nullopt}},     {"  ", {true, std::nullopt}},
        {"30", {true, 1800.0}},         {"1,5", {true, 90.0}},
        {" 0.5 ", {true, 30.0}},        {"0", {false, std::nullopt}},
        {"-1", {false, std::nullopt}},  {"1e9", {false, std::nullopt}},
        {"inf", {false, std::nullopt}}, {"2h", {false, std::nullopt}},
    };
    for (const auto& [text, expected] : cases) {
        const SliceLimit limit = slice_limit(text);
        EXPECT_EQ(limit.valid, expected.valid) << text;
        EXPECT_EQ(limit.seconds, expected.seconds) << text;
    }
}

TEST_F(WindowVerify, TheManifestGoesWhereChosenAndTheLoggedCommandChecksIt) {
    app()._on_lang_change("EN");
    harness_.dialogs->next_path.clear();  // cancelled
    app().btn_manifest->click();
    EXPECT_FALSE(app().engine->is_running());
    // Counted after the cancelled attempt. An export adds to the log instead of clearing it, so
    // mid() below can cut away everything older.
    const int lines_before = harness_.log_lines().size();

    // The space in the name forces the logged command to quote it. The folder lies outside the
    // destination, so the manifest's paths must be relative to the backup and not to the manifest
    // itself.
    const fs::path manifest = harness_.dir() / "checks" / "my backup.sha1";
    fs::create_directories(manifest.parent_path());
    harness_.dialogs->next_path = QString::fromStdString(manifest.string());
    app().btn_manifest->click();
    wait_for_the_end();

    // The title appears twice because the cancelled attempt opened the dialog too.
    EXPECT_EQ(harness_.dialogs->titles, (QStringList{"Export manifest", "Export manifest"}));
    EXPECT_EQ(harness_.dialogs->suggested.value(0),
              QString::fromStdString((dest() / "tessivar.sha1").string()));
    const QStringList lines = log_texts().mid(lines_before);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0],
              QString::fromStdString("Manifest scritto: " + manifest.string() + " (4 output)"));
    EXPECT_EQ(lines[1], "STATUS: Completato");
    const QString prefix = "To check the backup without Tessivar: ";
    ASSERT_TRUE(lines[2].startsWith(prefix)) << lines[2].toStdString();
    const std::string command = lines[2].mid(prefix.size()).toStdString();
#ifdef _WIN32
    // `cd /d` changes the drive as well as the folder, which plain `cd` does not do in cmd.
    EXPECT_EQ(command,
              "cd /d \"" + path_text(dest()) + "\" && sha1sum -c \"" + path_text(manifest) + "\"");
#else
    EXPECT_EQ(command, "cd " + dest().string() + " && sha1sum -c '" + manifest.string() + "'");
    // As a person runs it.
    EXPECT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0);
#endif
    EXPECT_TRUE(manifest_holds(dest(), manifest));
    EXPECT_EQ(harness_.notifications->shown.size(), 1u);  // the backup's only
    EXPECT_EQ(app().results->rowCount(), 4);              // the backup's rows stay

    // A counter-check: after one flipped bit the same manifest must fail, which proves that the
    // success above was not empty.
    change_first_byte_keeping_times(dest() / "2024" / "c.jpg");
    EXPECT_FALSE(manifest_holds(dest(), manifest));
}

TEST(VerifyTexts, TheNewControlsSpeakBothLanguages) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    // The reference stays in use across the language switch, so the test also shows that the
    // existing widgets are retranslated in place.
    const VerifyControls& verify = *app.verify_controls;
    EXPECT_EQ(verify.btn_verify->text(), "Verifica backup");
    EXPECT_EQ(verify.lbl_verify_limit->text(), "Limite (min)");
    EXPECT_EQ(verify.entry_verify_limit->placeholderText(), "tutto");
    EXPECT_EQ(app.btn_manifest->text(), QString::fromUtf8("Esporta manifest…"));
    app._on_lang_change("EN");
    EXPECT_EQ(verify.btn_verify->text(), "Verify backup");
    EXPECT_EQ(verify.lbl_verify_limit->text(), "Limit (min)");
    EXPECT_EQ(verify.entry_verify_limit->placeholderText(), "all");
    EXPECT_EQ(app.btn_manifest->text(), QString::fromUtf8("Export manifest…"));
    EXPECT_FALSE(verify.btn_verify->toolTip().isEmpty());

    std::vector<std::string> italian, english;
    for (const auto& [key, text] : LANG.at("it"))
        italian.push_back(key);
    for (const auto& [key, text] : LANG.at("en"))
        english.push_back(key);
    // A text added in one language only fails here, whichever screen it belongs to.
    EXPECT_EQ(italian, english);
}

// One ending of a verification and the text it must produce. `name` becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores.
struct VerdictCase {
    const char* name;
    JobEnd status;
    std::vector<FileOutcome> verdicts;
    // The total of outputs to check, which may exceed the verdicts: the interrupted case has one
    // verdict out of 5 and must say "1 of 5".
    std::int64_t recorded;
    const char* lang;
    const char* lines;  // the window's lines after the status
};

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

// Feeds a JobTally by hand in the order of a real job: start, total, one count per file, finish.
// Neither window nor engine is needed, so endings that are hard to provoke can be tested too.
TEST_P(Verdicts, TheClosingLinesSayWhatWasFoundAndWhatToDo) {
    const VerdictCase& c = GetParam();
    JobTally tally;
    tally.started(JobKind::Verify);
    tally.progress(0, c.recorded);
    for (const FileOutcome verdict : c.verdicts)
        tally.count(FileResult{"/d/f", ".", verdict, "", 0.0});
    // Joining the lines compares their number as well as their wording, so an unexpected advice
    // line after "Verifica non eseguita (Errore)." would fail.
    EXPECT_EQ(closing_lines(tally.finish(c.status), c.lang).join('\n'), QString::fromUtf8(c.lines));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, Verdicts,
    ::testing::Values(
        VerdictCase{
            "unreadable_en",
            JobEnd::ProblemsFound,
            {FileOutcome::Ok, FileOutcome::Unreadable},
            2,
            "en",
            "Backup NOT intact: 1 of 2 files checked (missing 0, changed 0, unreadable 1).\n"
            "What to do: press “Start Backup”: the next backup writes them again from the source "
            "(if it still holds them); then verify again."},
        VerdictCase{"nothing_recorded_it",
                    JobEnd::NothingRecorded,
                    {},
                    0,
                    "it",
                    "Verifica non eseguita (Errore: nessun output registrato).\nCosa fare: esegui "
                    "prima un backup in questa destinazione."},
        VerdictCase{"no_drive_en",
                    JobEnd::DestinationInvalid,
                    {},
                    0,
                    "en",
                    "Verification not run (Errore: destinazione non valida).\nWhat to do: connect "
                    "the backup drive and check the destination folder."},
        VerdictCase{"interrupted_en",
                    JobEnd::Interrupted,
                    {FileOutcome::Ok},
                    5,
                    "en",
                    "Verification interrupted: 1 of 5 files checked, no problem found.\nPress "
                    "“Verify backup” again to go on: it starts with the files verified longest "
                    "ago."},
        VerdictCase{"failed_it", JobEnd::Failed, {}, 0, "it", "Verifica non eseguita (Errore)."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace tessivar::ui
