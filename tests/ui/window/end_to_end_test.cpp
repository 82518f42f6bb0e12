/*
 * Runs one complete backup through the real window, from typed settings to coloured rows and a
 * file on disk. The three source files are picked to end differently: the RAW file is converted,
 * the JPEG copied and the text file skipped. Results reach the window while qWaitFor processes
 * events, so the test waits for each sign of progress before it reads the table.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include <QTest>

#include "ui/results/results_model.h"
#include "ui_test_support.h"

namespace tessivar::ui {
namespace {

using tessivar::testing::write_file;
using testing::WindowHarness;

std::string fs_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The real window runs a real job with the stand-in converter, driven through its buttons.
TEST(EndToEnd, AJobFillsTheTableWithTaggedRows) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    const auto src = harness.dir() / "photos";
    write_file(src / "2024" / "IMG_0001.CR2", "raw one");
    write_file(src / "2024" / "IMG_0001.jpg", "jpeg");
    write_file(src / "notes.txt", "text");
    app.entry_src->setText(QString::fromStdString(src.string()));
    app.entry_dest->setText(QString::fromStdString((harness.dir() / "backup").string()));
    app.entry_adobe->setText(QString::fromStdString(tessivar::testing::fake_converter_path()));
    app.entry_ui_rate->setText("0.2");
    app.show();

    app.btn_start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.results->rowCount() == 3; }, 15000));
    // Waited for separately, since the counter need not change at the same moment as the table.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.lbl_counter->text() == "Files: 3/3"; }, 5000));

    std::map<std::string, std::pair<FileOutcome, QColor>> rows;
    for (int row = 0; row < 3; ++row) {
        const ResultRow& r = app.results->row(row);
        const QColor colour = app.results->data(app.results->index(row, 0), Qt::BackgroundRole)
                                  .value<QBrush>()
                                  .color();
        // Keyed by file name, so the order in which files finish does not matter.
        rows[fs_name(r.src)] = {r.status, colour};
    }
    EXPECT_EQ(rows["IMG_0001.CR2"], std::make_pair(FileOutcome::Converted, QColor("#E6FFF0")));
    EXPECT_EQ(rows["IMG_0001.jpg"], std::make_pair(FileOutcome::Copied, QColor("#E8F8FF")));
    EXPECT_EQ(rows["notes.txt"], std::make_pair(FileOutcome::Skipped, QColor("#FFFBE6")));
    EXPECT_DOUBLE_EQ(app.progress_fraction(), 1.0);
    // The engine's closing line may come after the last row, hence another wait.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return harness.log_lines().last().endsWith("Engine terminato."); }, 5000));
    // The subfolder "2024" is kept and .CR2 becomes .dng.
    EXPECT_TRUE(std::filesystem::exists(harness.dir() / "backup" / "2024" / "IMG_0001.dng"));
}

}  // namespace
}  // namespace tessivar::ui
