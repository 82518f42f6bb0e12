/*
 * Follows job events from the queue to the screen in two stages. The poll empties the queue,
 * writes the log lines, updates progress and puts the results in a buffer; the flush then moves
 * the whole buffer into the table as one insertion. The tests call both stages directly, so they
 * don't depend on timers. The rest covers the row colours, the time between flushes and the folder
 * that a double click opens.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "ui/panel/entry_numbers.h"
#include "ui/results/results_model.h"
#include "ui/results/results_view.h"
#include "ui_test_support.h"

namespace fs = std::filesystem;

namespace tessivar::ui {
namespace {

using testing::WindowHarness;
using testing::without_stamp;

EngineEvent result_event(const std::string& src, FileOutcome status, double duration,
                         const std::string& note = "n") {
    // The folder is always "sub", which the flush test expects back in the Rel column.
    return EngineEvent::file_result(FileResult{src, "sub", status, note, duration});
}

QColor row_background(ModernApp& app, int row) {
    // A row without a brush would give the default brush's black, which matches none of the
    // expected colours.
    return app.results->data(app.results->index(row, 0), Qt::BackgroundRole)
        .value<QBrush>()
        .color();
}

TEST(EventPoll, ShowsEachKindAndBuffersResults) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    EventQueue& queue = *app.event_queue;
    queue.put(EngineEvent::log("Backup avviato: a -> b"));
    queue.put(EngineEvent::progress(3, 4));
    queue.put(result_event("/p/IMG_1.CR2", FileOutcome::Converted, 12.44, "adobe"));
    // Durations are shown with one decimal: 0.05 is stored slightly above its decimal value and
    // rounds to 0.1, while 12.44 becomes 12.4.
    queue.put(result_event("/p/x.bin", FileOutcome::Missing, 0.05));
    queue.put(EngineEvent::status(JobEnd::Completed));
    // Neither 0xff nor 0xfe can occur in UTF-8. Each is shown as one replacement character, and
    // the text around them survives.
    queue.put(EngineEvent::log(std::string("bad \xff\xfe bytes")));

    app._poll_event_queue();

    QStringList texts;
    for (const QString& line : harness.log_lines())
        texts << without_stamp(line);
    EXPECT_EQ(texts,
              (QStringList{"Backup avviato: a -> b", "CONVERTED: /p/IMG_1.CR2 -> adobe (12.4s)",
                           "MISSING: /p/x.bin -> n (0.1s)", "STATUS: Completato",
                           QString::fromUtf8("bad \xef\xbf\xbd\xef\xbf\xbd bytes")}));
    EXPECT_DOUBLE_EQ(app.progress_fraction(), 0.75);
    EXPECT_EQ(app.lbl_counter->text(), "Files: 3/4");
    EXPECT_EQ(app.result_buffer.size(), 2u);
    EXPECT_EQ(app.results->rowCount(), 0);  // rows wait for the flush
    EXPECT_TRUE(queue.empty());
    // The poll has to arm the next one itself, or later events would stay in the queue.
    EXPECT_TRUE(app.poll_armed());
}

TEST(EventPoll, ProgressWithNoTotalShowsZero) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    // The bar is first brought to a half, so that the zero checked below must come from the 0/0
    // event and not from the initial state. A total of 0 must not be used as a divisor.
    app.event_queue->put(EngineEvent::progress(5, 10));
    app._poll_event_queue();
    app.event_queue->put(EngineEvent::progress(0, 0));
    app._poll_event_queue();
    EXPECT_DOUBLE_EQ(app.progress_fraction(), 0.0);
    EXPECT_EQ(app.lbl_counter->text(), "Files: 0/0");
}

TEST(Flush, InsertsEverythingBufferedInOneBatchWithItsTag) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    // A row that is already there shows that a flush adds below the existing rows; this is why the
    // loop further down looks at row i + 1.
    app.results->append_results({FileResult{"old", ".", FileOutcome::Copied, "jpg", 0.0}});
    const std::pair<FileOutcome, QColor> statuses[] = {
        {FileOutcome::Converted, QColor("#E6FFF0")}, {FileOutcome::Copied, QColor("#E8F8FF")},
        {FileOutcome::Skipped, QColor("#FFFBE6")},   {FileOutcome::Error, QColor("#FFECEC")},
        {FileOutcome::Changed, QColor("#FFDDB8")},
    };
    for (const auto& [status, colour] : statuses) {
        app.event_queue->put(
            result_event(std::string("f-") + std::string(outcome_word(status)), status, 1.25));
    }
    app._poll_event_queue();
    // Starts to listen only after the old row went in, so the count covers the flushes alone. Five
    // results must give a single signal, as each insertion makes the view do its work again.
    QSignalSpy inserted(app.results, &QAbstractItemModel::rowsInserted);

    app._flush_tree_buffer();
    app._flush_tree_buffer();  // nothing left: no second insertion

    EXPECT_EQ(inserted.count(), 1);
    EXPECT_TRUE(app.result_buffer.empty());
    ASSERT_EQ(app.results->rowCount(), 6);
    for (int i = 0; i < 5; ++i) {
        const int row = i + 1;
        const std::string word(outcome_word(statuses[i].first));
        EXPECT_EQ(app.results->row(row).src, "f-" + word);
        EXPECT_EQ(row_background(app, row), statuses[i].second) << word;
        auto cell = [&](int column) {
            return app.results->data(app.results->index(row, column), Qt::DisplayRole).toString();
        };
        EXPECT_EQ(cell(ResultsModel::Rel), "sub");
        EXPECT_EQ(cell(ResultsModel::Status), QString::fromStdString(word));
        EXPECT_EQ(cell(ResultsModel::Time), "1.2");  // an exact half goes to the even digit
    }
}

TEST(Flush, RowsShowTheirTagColourAndTheSelectionItsOwn) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    app.results->append_results({FileResult{"a", ".", FileOutcome::Error, "", 0.0},
                                 FileResult{"b", ".", FileOutcome::Converted, "", 0.0}});
    app.show();
    app.tree->setCurrentIndex(app.results->index(1, 0));
    QCoreApplication::processEvents();
    const QImage shot = app.tree->viewport()->grab().toImage();
    auto colour_at = [&](int row) {
        // Samples a point 3 pixels inside the right edge of the cell, where the short text does
        // not reach and only the background is seen.
        const QRect rect = app.tree->visualRect(app.results->index(row, 1));
        return shot.pixelColor(rect.right() - 3, rect.center().y());
    };
    EXPECT_EQ(colour_at(0), QColor("#FFECEC"));
    // The selected row is a converted one, so its own #E6FFF0 has to give way to the selection
    // colour.
    EXPECT_EQ(colour_at(1), QColor("#ffdca8"));
}

TEST(Flush, RefreshPeriodFollowsTheEntry) {
    // Text that is not a finite number, a decimal comma included, falls back to 1000 ms. Numbers
    // are taken as seconds, with 200 ms as the lowest result, so "-3" gives 200. Fractions of a
    // millisecond are cut, not rounded: "0.2999" is 299.9 ms and gives 299. Spaces around the
    // number are ignored.
    const std::pair<const char*, int> cases[] = {
        {"", 1000},  {"abc", 1000}, {"0,5", 1000}, {"nan", 1000}, {"inf", 1000},   {"0", 200},
        {"-3", 200}, {"0.1", 200},  {"0.25", 250}, {"2", 2000},   {" 1.5 ", 1500}, {"0.2999", 299},
    };
    for (const auto& [text, ms] : cases)
        EXPECT_EQ(refresh_period_ms(text), ms) << text;

    WindowHarness harness;
    ModernApp& app = harness.app();
    EXPECT_EQ(app.flush_interval_ms(), 1000);
    app.entry_ui_rate->setText("0.25");
    // Called by hand, so that the new entry takes effect without waiting for the running period to
    // end.
    app._periodic_flush();
    EXPECT_EQ(app.flush_interval_ms(), 250);
}

TEST(DoubleClick, OpensTheFolderOfTheFocusRowsFile) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    tessivar::testing::write_file(harness.dir() / "photos" / "2024" / "a.cr2", "x");
    const std::string existing = (harness.dir() / "photos" / "2024" / "a.cr2").string();
    app.results->append_results({FileResult{existing, "2024", FileOutcome::Converted, "adobe", 1.0},
                                 FileResult{"/gone/b.cr2", ".", FileOutcome::Copied, "", 0.0}});

    app._on_tree_double_click();  // no focus row yet
    EXPECT_TRUE(harness.opened.isEmpty());

    app.show();
    const QRect first = app.tree->visualRect(app.results->index(0, 0));
    QTest::mouseClick(app.tree->viewport(), Qt::LeftButton, {}, first.center());
    // The click before it makes the row current. The size check that follows also shows that one
    // double click opens the folder once, not twice.
    QTest::mouseDClick(app.tree->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_EQ(harness.opened.size(), 1);
    EXPECT_EQ(harness.opened[0],
              QString::fromStdString((harness.dir() / "photos" / "2024").string()));

    // This row's folder does not exist, so the source entry is opened instead, and "." once that
    // entry is empty as well.
    app.tree->setCurrentIndex(app.results->index(1, 0));
    app.entry_src->setText("/some/source");
    app._on_tree_double_click();
    app.entry_src->clear();
    app._on_tree_double_click();
    EXPECT_EQ(harness.opened.mid(1), (QStringList{"/some/source", "."}));
}

}  // namespace
}  // namespace tessivar::ui
