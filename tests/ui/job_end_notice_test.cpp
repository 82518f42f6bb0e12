/*
 * Feeds hand-made job events to the window's queue and checks the desktop notification that the
 * end of a job brings. No job runs: each test puts results and a closing status in the queue,
 * calls the poll itself, and reads what the harness recorded in `shown`. The results ahead of a
 * closing status give the counts, and the status text decides the kind of ending. Whether the
 * window is active decides if a notification appears at all.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "ui_test_support.h"

namespace tessivar::ui {
namespace {

using testing::WindowHarness;

EngineEvent result(const std::string& status) {
    return EngineEvent::file_result(FileResult{"/p/f", ".", status, "n", 0.0});
}

struct Ending {
    // Becomes the end of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> statuses;  // of the results, in order
    // Travels only in progress events, one for each result, so a case with no statuses never sends
    // it.
    std::int64_t total;
    const char* closing_status;
    const char* lang;
    const char* body;
};

class JobEndNotice : public ::testing::TestWithParam<Ending> {};

// The window is never shown here, so it is not the active one.
TEST_P(JobEndNotice, SaysHowTheJobEndedAndHowManyFiles) {
    const Ending& ending = GetParam();
    WindowHarness harness;
    ModernApp& app = harness.app();
    app._on_lang_change(ending.lang);
    std::int64_t processed = 0;
    for (const std::string& status : ending.statuses) {
        // Progress counts from 1 and goes in ahead of its result: the interrupted case sends 1 of
        // 10, then 2 of 10, which gives "2 file su 10".
        app.event_queue->put(EngineEvent::progress(++processed, ending.total), result(status));
    }
    // The closing status must come last, because the notification counts what was read before it.
    app.event_queue->put(EngineEvent::status(ending.closing_status));
    app._poll_event_queue();

    ASSERT_EQ(harness.notifications->shown.size(), 1u);
    EXPECT_EQ(harness.notifications->shown[0].title, "Tessivar");
    EXPECT_EQ(harness.notifications->shown[0].body, QString::fromUtf8(ending.body));
}

// The closing status stays Italian whatever the window's language; only the notification's wording
// follows `lang`. A single "error" result is enough to change the wording of a completed job, and
// the errors are part of the total: one converted and two failed files give "2 errors in 3 files".
// A refusal is quoted as it came, and "Pronto" with no results counts as a completed job of 0
// files.
INSTANTIATE_TEST_SUITE_P(
    Endings, JobEndNotice,
    ::testing::Values(Ending{"completed",
                             {"converted", "copied", "skipped"},
                             3,
                             "Completato",
                             "IT",
                             "Backup completato: 3 file."},
                      Ending{"errors",
                             {"converted", "error", "error"},
                             3,
                             "Completato",
                             "EN",
                             "Backup completed with errors: 2 errors in 3 files."},
                      Ending{"interrupted",
                             {"copied", "copied"},
                             10,
                             "Interrotto",
                             "IT",
                             "Backup interrotto: 2 file su 10 elaborati."},
                      Ending{"refused",
                             {},
                             0,
                             "Errore: sorgente non valida",
                             "EN",
                             "Backup not run: Errore: sorgente non valida"},
                      Ending{"empty_tree", {}, 0, "Pronto", "IT", "Backup completato: 0 file."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Both jobs are read in a single poll, so the counts must start again at each closing status. If
// they carried over, the second notification would speak of 1 error in 2 files. Without progress
// events the number of files comes from the results alone.
TEST(JobEndNoticeWindow, EachJobCountsOnlyItsOwnFiles) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    app.event_queue->put(result("error"));
    app.event_queue->put(EngineEvent::status("Completato"));
    app.event_queue->put(result("copied"));
    app.event_queue->put(EngineEvent::status("Completato"));
    app._poll_event_queue();
    ASSERT_EQ(harness.notifications->shown.size(), 2u);
    EXPECT_EQ(harness.notifications->shown[0].body,
              "Backup completato con errori: 1 errori su 1 file.");
    EXPECT_EQ(harness.notifications->shown[1].body, "Backup completato: 1 file.");
}

TEST(JobEndNoticeWindow, NoneWhileTheWindowIsInFrontAndAClickBringsItBack) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    app.show();
    app.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    app.event_queue->put(EngineEvent::status("Completato"));
    app._poll_event_queue();
    EXPECT_TRUE(harness.notifications->shown.empty());

    // A second top-level window takes the activation, so that the main window is really in the
    // background when the next job ends.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    app.showMinimized();
    app.event_queue->put(EngineEvent::status("Interrotto"));
    app._poll_event_queue();
    ASSERT_EQ(harness.notifications->shown.size(), 1u);

    // Calls the handler that a click on the notification would run. Activation comes through the
    // event loop, hence the wait before looking at the window's state.
    harness.notifications->shown[0].on_click();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&app));
    EXPECT_FALSE(app.isMinimized());
}

}  // namespace
}  // namespace tessivar::ui
