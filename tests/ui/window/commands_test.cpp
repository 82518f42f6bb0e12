/*
 * Drives the window's commands through its buttons and handlers, then checks what they leave
 * behind in boxes, log, table, stored configuration and engine. The window speaks Italian until a
 * test calls _on_lang_change, so most expected texts are Italian. Messages queued by the engine
 * reach the log when _poll_event_queue runs, and several tests call it by hand to control that
 * moment. Jobs run in the background: tests either wait for them with wait_until_idle or leave
 * that to the harness, whose destructor ends the window while its directory still holds.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "engine/settings/job_settings.h"
#include "engine/state/state_lock.h"
#include "ui/results/results_model.h"
#include "ui_test_support.h"

namespace fs = std::filesystem;

namespace tessivar::ui {
namespace {

using tessivar::testing::read_file;
using tessivar::testing::write_file;
using testing::ShownBox;
using testing::WindowHarness;
using testing::without_stamps;

// A job that takes a while: two RAW files through a converter that sleeps, one worker.
void prepare_slow_job(WindowHarness& harness) {
    // The paths are only typed into the entries here; they take effect when the test clicks Start.
    write_file(harness.dir() / "src" / "a.cr2", "raw-a");
    write_file(harness.dir() / "src" / "b.cr2", "raw-b");
    ModernApp& app = harness.app();
    app.entry_src->setText(QString::fromStdString((harness.dir() / "src").string()));
    app.entry_dest->setText(QString::fromStdString((harness.dir() / "dest").string()));
    app.entry_adobe->setText(QString::fromStdString(tessivar::testing::fake_converter_path()));
    // With a single worker the two files are handled one after the other, which keeps the job
    // running longer while the test acts.
    app.entry_workers->setText("1");
}

// Declare it before the harness: it is then destroyed after it, so the variable stays set until
// the window and its engine are gone. prepare_slow_job does not set it, so a test without this
// object runs the converter without that delay.
class SlowConverter {
    tessivar::testing::ScopedEnv sleep_{"FAKE_DNG_SLEEP_MS", "400"};
};

// Makes every later write of "config.json" fail: a folder now stands where the file was.
void break_config_file(const WindowHarness& harness) {
    // The file has to go first, because a directory cannot be created where a file stands. The
    // inner folder keeps the outer one non-empty, so a plain remove cannot clear the way for a new
    // file.
    fs::remove(harness.dir() / "config.json");
    fs::create_directories(harness.dir() / "config.json" / "in-the-way");
}

TEST(StartCommand, RefusesAnInvalidSourceOrAnEmptyDestinationAndTouchesNothing) {
    struct Case {
        const char* source;  // relative to the working directory
        const char* dest;
        const char* box;
    };
    // Each row breaks one rule only. In the last one "photos" exists, so the empty destination
    // alone can cause the refusal.
    const Case cases[] = {
        {"", "out", "Cartella sorgente non valida."},
        {"missing", "out", "Cartella sorgente non valida."},
        {"photos", "", "Cartella destinazione non valida."},
    };
    for (const Case& c : cases) {
        WindowHarness harness;
        fs::create_directory(harness.dir() / "photos");
        ModernApp& app = harness.app();
        const std::string stored_before = read_file(harness.dir() / "config.json");
        // The log line and the table row are planted so that a refusal which came after the
        // clearing would show: both must still be there after the click.
        app._log("earlier line");
        app.results->append_results(
            {FileResult{"x.cr2", ".", FileOutcome::Converted, "adobe", 1.0}});
        app.entry_src->setText(c.source);
        app.entry_dest->setText(c.dest);

        app.btn_start->click();

        EXPECT_EQ(harness.boxes->shown, (std::vector<ShownBox>{{"error", c.box}})) << c.source;
        EXPECT_EQ(read_file(harness.dir() / "config.json"), stored_before) << c.source;
        EXPECT_EQ(app.results->rowCount(), 1) << c.source;
        EXPECT_EQ(without_stamps(harness.log_lines()), QStringList{"earlier line"});
        EXPECT_FALSE(app.engine->is_running());
    }
}

// Another job (a scheduled tessivar-cli, say) holds the state file: Start shows the engine's own
// words in an error box, starts nothing, and works once the state file is free.
TEST(StartCommand, RefusedWhileAnotherJobHoldsTheStateFileAndWorksOnceItIsFree) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    prepare_slow_job(harness);
    // Read from the engine's own configuration, so that the lock is taken on the same state file
    // Start will ask for.
    const std::string db = read_settings(app.engine->config).db_path;
    {
        // Held until the end of this block; the second click below succeeds only because leaving
        // the block releases it.
        const StateLock other_job = StateLock::take(db, LockedJob::Backup);
        app.btn_start->click();
        ASSERT_EQ(harness.boxes->shown.size(), 1u);
        EXPECT_EQ(harness.boxes->shown[0].kind, "error");
        EXPECT_EQ(harness.boxes->shown[0].text.toStdString(), app.engine->start_refusal());
        EXPECT_TRUE(harness.boxes->shown[0].text.contains(" è già in uso: un backup avviato il "))
            << harness.boxes->shown[0].text.toStdString();
        EXPECT_FALSE(app.engine->is_running());
        EXPECT_FALSE(fs::exists(harness.dir() / "dest"));
    }
    app.btn_start->click();
    // Still the one box from the refused attempt: the second click added none.
    EXPECT_EQ(harness.boxes->shown.size(), 1u);
    // The converted file is certain to be there only after the job has ended.
    app.engine->wait_until_idle();
    EXPECT_TRUE(fs::exists(harness.dir() / "dest" / "a.dng"));
}

TEST(StartCommand, StoresTheSettingsEmptiesTableAndLogAndStartsAJob) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    write_file(harness.dir() / "only-a-file.txt", "x");
    app._on_lang_change("EN");
    app._log("earlier line");
    app.results->append_results({FileResult{"x.cr2", ".", FileOutcome::Converted, "adobe", 1.0}});
    // An existing file passes as source, and the destination need not exist yet.
    app.entry_src->setText("only-a-file.txt");
    app.entry_dest->setText("not-yet");
    app.entry_workers->setText("3");

    app.btn_start->click();

    EXPECT_TRUE(harness.boxes->shown.empty());
    EXPECT_EQ(app.results->rowCount(), 0);
    // The earlier line is gone and the start message remains, so the log must be emptied before
    // that message is written.
    EXPECT_EQ(without_stamps(harness.log_lines()), QStringList{"Job started..."});
    const ConfigRecord stored = harness.stored_config();
    EXPECT_EQ(stored["source"], "only-a-file.txt");
    EXPECT_EQ(stored["dest"], "not-yet");
    EXPECT_EQ(stored["workers"], 3);
    EXPECT_EQ(stored["lang"], "en");
    app.engine->wait_until_idle();
}

TEST(StartCommand, WhileAJobRunsStoresEmptiesAndLogsTheRefusal) {
    SlowConverter slow;
    WindowHarness harness;
    prepare_slow_job(harness);
    ModernApp& app = harness.app();
    app.btn_start->click();
    ASSERT_TRUE(app.engine->is_running());
    // Takes the messages of the first start out of the queue, so that they do not turn up in the
    // log after the second click has emptied it.
    app._poll_event_queue();
    app.entry_ui_rate->setText("0.5");

    app.btn_start->click();

    // The window's own refusal is in the log at once; the engine's follows with the next poll.
    EXPECT_EQ(without_stamps(harness.log_lines()), QStringList{"Job già in esecuzione."});
    // The settings are stored even though no second job starts: the 0.5 typed while the first one
    // runs is already on disk.
    EXPECT_EQ(harness.stored_config()["ui_refresh_rate"], 0.5);
    app._poll_event_queue();
    const QStringList after_poll = without_stamps(harness.log_lines());
    EXPECT_EQ(after_poll.value(0), "Job già in esecuzione.");
    // Checked with contains rather than by position, since the running job may have queued lines
    // of its own.
    EXPECT_TRUE(after_poll.contains("Engine già in esecuzione"));
    app.engine->stop();
    app.engine->wait_until_idle();
}

TEST(ResumeCommand, MakesNoChecksAndClearsThePausedMark) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    // Sets the mark that Resume is expected to clear; without it the check for false below would
    // prove nothing.
    app.engine->pause_persist();

    app.btn_resume->click();

    EXPECT_TRUE(harness.boxes->shown.empty());
    EXPECT_EQ(without_stamps(harness.log_lines()), QStringList{"Avviato job..."});
    EXPECT_EQ(harness.stored_config()["paused_job"], false);
    EXPECT_EQ(harness.stored_config()["lang"], "it");
    app.engine->wait_until_idle();
    // The source entry is empty. Start would refuse that with a box, but Resume lets the engine
    // begin, so the complaint arrives as a status line through the queue.
    app._poll_event_queue();
    EXPECT_TRUE(
        without_stamps(harness.log_lines()).contains("STATUS: Errore: sorgente non valida"));
}

TEST(StopCommand, AsksAndStopsOnlyOnYes) {
    WindowHarness harness;
    ModernApp& app = harness.app();

    app.btn_stop->click();  // No
    EXPECT_EQ(harness.boxes->shown, (std::vector<ShownBox>{{"question", "Ferma (completa) ?"}}));
    EXPECT_FALSE(app.engine->stop_requested());
    EXPECT_TRUE(harness.log_lines().isEmpty());

    harness.boxes->answers = {true};
    app.btn_stop->click();
    EXPECT_TRUE(app.engine->stop_requested());
    app._poll_event_queue();
    EXPECT_EQ(without_stamps(harness.log_lines()),
              (QStringList{"Stop richiesto.", "Stop richiesto"}));
    // Unlike Pause, a confirmed Stop leaves the window open.
    EXPECT_FALSE(app.is_destroyed());
}

TEST(PauseCommand, AsksThenMarksThePauseAndClosesOnceAfterTheDelay) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    // Short enough for a quick test, yet still a delay, so the window can be seen open after the
    // click and closed later.
    app.pause_close_delay = std::chrono::milliseconds(20);

    app.btn_pause->click();  // No
    EXPECT_EQ(harness.boxes->shown,
              (std::vector<ShownBox>{{"question", "Pausa (salva e chiudi) ?"}}));
    EXPECT_EQ(harness.stored_config()["paused_job"], false);

    // One answer for each click: the window is still open at the second click, so it asks again,
    // and the repeated request must do no harm.
    harness.boxes->answers = {true, true};
    app.btn_pause->click();
    app.btn_pause->click();
    EXPECT_EQ(harness.stored_config()["paused_job"], true);
    EXPECT_EQ(without_stamps(harness.log_lines()).value(0), "Pausa persistente richiesta.");
    EXPECT_FALSE(app.is_destroyed());
    // qWaitFor processes events while it waits, which gives the delayed close its chance to
    // happen, for at most 2000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.is_destroyed(); }, 2000));
}

TEST(CloseRequest, ClosesAtOnceWithoutAJob) {
    WindowHarness harness;
    harness.app().on_closing();
    EXPECT_TRUE(harness.boxes->shown.empty());
    EXPECT_TRUE(harness.app().is_destroyed());
    EXPECT_EQ(harness.stored_config()["paused_job"], false);
}

TEST(CloseRequest, WhileAJobRunsAsksAndPausesOnYes) {
    SlowConverter slow;
    WindowHarness harness;
    prepare_slow_job(harness);
    ModernApp& app = harness.app();
    app.btn_start->click();
    ASSERT_TRUE(app.engine->is_running());

    app.on_closing();  // No
    EXPECT_EQ(harness.boxes->shown,
              (std::vector<ShownBox>{{"question", "Pausa (salva e chiudi) ?"}}));
    EXPECT_FALSE(app.is_destroyed());
    EXPECT_EQ(harness.stored_config()["paused_job"], false);
    EXPECT_TRUE(app.engine->is_running());

    harness.boxes->answers = {true};
    app.on_closing();
    EXPECT_EQ(harness.stored_config()["paused_job"], true);
    // The harness records the one-second wait instead of blocking, so the test checks its length
    // without spending it.
    EXPECT_EQ(harness.blocked, std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});
    // Closing does not free the object: the harness still owns it, so its state and its engine can
    // be read here.
    EXPECT_TRUE(app.is_destroyed());
    EXPECT_TRUE(app.engine->stop_requested());
}

TEST(ConfigWrites, AFailedWriteIsShownAndEndsTheCommand) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    // Source and destination are valid, so Start gets past its checks and fails at the write
    // itself.
    fs::create_directory(harness.dir() / "photos");
    app.entry_src->setText("photos");
    app.entry_dest->setText("out");
    app._log("earlier line");
    break_config_file(harness);

    app.btn_savecfg->click();
    app.btn_start->click();
    app.btn_resume->click();
    harness.boxes->answers = {true};
    app.pause_close_delay = std::chrono::milliseconds(0);
    app.btn_pause->click();
    app._on_lang_change("EN");  // ignored: the texts switch all the same

    // Save, Start and Resume give boxes 0, 1 and 2, all errors. Pause first asks, box 3, and after
    // the Yes its write fails, box 4. The language change adds none, which makes five.
    ASSERT_EQ(harness.boxes->shown.size(), 5u);
    for (std::size_t i : {0u, 1u, 2u, 4u}) {
        EXPECT_EQ(harness.boxes->shown[i].kind, "error") << i;
        EXPECT_FALSE(harness.boxes->shown[i].text.isEmpty()) << i;
    }
    // Neither cleared nor extended: each failed command ended before it touched the log.
    EXPECT_EQ(without_stamps(harness.log_lines()), QStringList{"earlier line"});
    EXPECT_FALSE(app.engine->is_running());
    // The close delay is zero, so a close scheduled in spite of the failed write would happen
    // within this wait.
    QTest::qWait(20);
    EXPECT_FALSE(app.is_destroyed());
    EXPECT_EQ(app.btn_start->text(), "Start Backup");
}

TEST(OpenLog, OpensTheResolvedPathOrSaysItIsMissing) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    const ConfigRecord missing = {{"log", "logs/none.log"}};
    app.engine->set_config(missing);
    app.btn_openlog->click();
    app._on_lang_change("EN");
    app.btn_openlog->click();
    // Only the command's name follows the language; "not found" is the same in both.
    EXPECT_EQ(harness.boxes->shown,
              (std::vector<ShownBox>{{"information", "Apri Log: not found"},
                                     {"information", "Open Log: not found"}}));
    EXPECT_TRUE(harness.opened.isEmpty());

    write_file(harness.dir() / "logs" / "real.log", "x");
    app.engine->set_config({{"log", "logs/../logs/real.log"}});
    app.btn_openlog->click();
    // An empty log path resolves to the working directory itself, which exists and is therefore
    // opened.
    app.engine->set_config({{"log", ""}});
    app.btn_openlog->click();
    // The temporary directory may be reached through a symbolic link, so the expected paths are
    // built from its canonical form. The "logs/.." detour must have been resolved as well.
    const fs::path root = fs::canonical(harness.dir());
    EXPECT_EQ(harness.opened,
              (QStringList{QString::fromStdString((root / "logs" / "real.log").string()),
                           QString::fromStdString(root.string())}));
}

TEST(Choosers, FillTheEntryUnlessCancelled) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    harness.dialogs->next_path = "/photos/in";
    app.btn_src->click();
    harness.dialogs->next_path = "/photos/out";
    app.btn_dest->click();
    harness.dialogs->next_path = "/opt/converter";
    app.btn_adobe->click();
    EXPECT_EQ(app.entry_src->text(), "/photos/in");
    EXPECT_EQ(app.entry_dest->text(), "/photos/out");
    EXPECT_EQ(app.entry_adobe->text(), "/opt/converter");
    EXPECT_EQ(harness.dialogs->titles, (QStringList{"Cartella sorgente", "Cartella destinazione",
                                                    "Adobe DNG Converter (.exe) (opzionale)"}));
#ifdef _WIN32
    EXPECT_EQ(harness.dialogs->filters.value(2), "exe (*.exe);;All (*.*)");
#else
    EXPECT_EQ(harness.dialogs->filters.value(2), QString());  // all files off Windows
#endif

    // An empty path is how a chooser reports that the user cancelled; the entry must then keep its
    // earlier text.
    harness.dialogs->next_path.clear();
    app.btn_src->click();
    EXPECT_EQ(app.entry_src->text(), "/photos/in");
    EXPECT_EQ(harness.stored_config()["source"], "");  // nothing stored
}

}  // namespace
}  // namespace tessivar::ui
