/*
 * Ends of jobs are acted out here without an engine run: each test puts engine events into the
 * window's queue and drains it with one `_poll_event_queue()`. A closing status event is what ends
 * a job, and the harness records in `shown` the notifications the window then raises. The
 * parameterized test pins the text for each kind of ending; the two others pin where one job's
 * count stops and when a notice is held back.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "ui_test_support.h"

namespace tessivar::ui {
namespace {

using testing::WindowHarness;

// Each result carries the same path, so a job with three of them still has to count three files:
// results are counted, not distinct paths.
EngineEvent result(FileOutcome status) {
    return EngineEvent::file_result(FileResult{"/p/f", ".", status, "n", 0.0});
}

struct Ending {
    const char* name;
    std::vector<FileOutcome> statuses;  // of the results, in order
    // Sent with each progress event; it shows only in the interrupted text, as the 10 in "2 file
    // su 10".
    std::int64_t total;
    JobEnd closing_status;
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
    for (const FileOutcome status : ending.statuses) {
        // With three statuses the progress runs 1/3, 2/3, 3/3, each just ahead of its result. With
        // none, the closing status is the only event.
        app.event_queue->put(EngineEvent::progress(++processed, ending.total), result(status));
    }
    app.event_queue->put(EngineEvent::status(ending.closing_status));
    app._poll_event_queue();

    ASSERT_EQ(harness.notifications->shown.size(), 1u);
    EXPECT_EQ(harness.notifications->shown[0].title, "Tessivar");
    EXPECT_EQ(harness.notifications->shown[0].body, QString::fromUtf8(ending.body));
}

// Two errors among three results turn a Completed job into "2 errors in 3 files". Ready without
// results reads as a completed backup of 0 files, while a refused job quotes the status text,
// which stays Italian inside the English sentence.
INSTANTIATE_TEST_SUITE_P(
    Endings, JobEndNotice,
    ::testing::Values(Ending{"completed",
                             {FileOutcome::Converted, FileOutcome::Copied, FileOutcome::Skipped},
                             3,
                             JobEnd::Completed,
                             "IT",
                             "Backup completato: 3 file."},
                      Ending{"errors",
                             {FileOutcome::Converted, FileOutcome::Error, FileOutcome::Error},
                             3,
                             JobEnd::Completed,
                             "EN",
                             "Backup completed with errors: 2 errors in 3 files."},
                      Ending{"interrupted",
                             {FileOutcome::Copied, FileOutcome::Copied},
                             10,
                             JobEnd::Interrupted,
                             "IT",
                             "Backup interrotto: 2 file su 10 elaborati."},
                      Ending{"refused",
                             {},
                             0,
                             JobEnd::SourceInvalid,
                             "EN",
                             "Backup not run: Errore: sorgente non valida"},
                      Ending{
                          "empty_tree", {}, 0, JobEnd::Ready, "IT", "Backup completato: 0 file."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(JobEndNoticeWindow, EachJobCountsOnlyItsOwnFiles) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    // Both jobs wait in the queue before the one poll, so only the first closing status can
    // separate them. The second text must not repeat the first job's error.
    app.event_queue->put(result(FileOutcome::Error));
    app.event_queue->put(EngineEvent::status(JobEnd::Completed));
    app.event_queue->put(result(FileOutcome::Copied));
    app.event_queue->put(EngineEvent::status(JobEnd::Completed));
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
    // Activation may take a while; polling before it is done would raise a notice and fail the
    // check below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    app.event_queue->put(EngineEvent::status(JobEnd::Completed));
    app._poll_event_queue();
    EXPECT_TRUE(harness.notifications->shown.empty());

    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    // Minimized as well as inactive, so the click has to restore the window and not just activate
    // it.
    app.showMinimized();
    app.event_queue->put(EngineEvent::status(JobEnd::Interrupted));
    app._poll_event_queue();
    ASSERT_EQ(harness.notifications->shown.size(), 1u);

    harness.notifications->shown[0].on_click();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&app));
    EXPECT_FALSE(app.isMinimized());
}

}  // namespace
}  // namespace tessivar::ui
