/*
 * Covers the two stores that have to cope with very long jobs: the compact rows behind the results
 * table and the log pane with its limited number of lines. The rows must give back each field
 * unchanged, whatever its length or bytes. The pane drops its oldest lines and puts a notice above
 * the rest, asking a callback for the text only when lines are first dropped. Clearing either one
 * returns it to its empty state, ready for use again.
 */
#include <gtest/gtest.h>

#include "ui/results/compact_rows.h"
#include "ui/results/log_pane.h"
#include "ui_test_support.h"

namespace tessivar::ui {
namespace {

using testing::WindowHarness;
using testing::without_stamp;

TEST(CompactRows, GivesBackEveryFieldAsItWasAdded) {
    const std::string long_path = "/p/" + std::string(3 << 20, 'x') + ".CR2";  // beyond a block
    // Mixes repeated folders and notes with empty strings, a negative duration and a byte that is
    // not valid UTF-8. The strings must come back byte for byte, without any conversion of text.
    const std::vector<FileResult> added = {
        {"/p/a.CR2", "2024", FileOutcome::Converted, "adobe", 12.44},
        {"/p/b.jpg", "2024", FileOutcome::Copied, "jpg", 0.0},
        {"", "", FileOutcome::Skipped, "", -1.0},
        {long_path, ".", FileOutcome::Error, "Errore copia /p/x -> /q/x: disk full", 3.5},
        {std::string("/p/bad\xff.NEF"), "2024", FileOutcome::Skipped, "adobe", 0.25},
        {"/p/c.CR2", "2025", FileOutcome::Converted, "adobe", 1.0},
    };
    CompactRows rows;
    for (const FileResult& result : added)
        rows.append(result);
    ASSERT_EQ(rows.size(), added.size());
    // Rows are read only after all of them were added, so a later row that disturbs an earlier one
    // is noticed. Durations are compared exactly, which leaves no room for rounding in storage.
    for (std::size_t i = 0; i < added.size(); ++i) {
        const CompactRows::Row row = rows.row(i);
        EXPECT_EQ(row.src, added[i].src) << i;
        EXPECT_EQ(row.rel_folder, added[i].rel_folder) << i;
        EXPECT_EQ(row.status, added[i].status) << i;
        EXPECT_EQ(row.note, added[i].note) << i;
        EXPECT_EQ(row.duration, added[i].duration) << i;
    }
    rows.clear();
    EXPECT_EQ(rows.size(), 0u);
    // After clearing, numbering starts again at 0 and the first new row must not show old content.
    rows.append(added[0]);
    EXPECT_EQ(rows.row(0).src, "/p/a.CR2");
}

std::function<QString()> counting_notice(int& asked) {
    // Holds a reference to the counter, so the counter must still exist whenever the pane calls
    // this.
    return [&asked] {
        ++asked;
        return QStringLiteral("notice");
    };
}

QStringList numbered(int first, int count) {
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines << QString::number(i);
    return lines;
}

TEST(LogPane, KeepsTheLatestLinesBelowANoticeAskedForOnce) {
    testing::ensure_app();
    LogPane pane;
    // The limit counts only the log lines: with 4 the pane can show five, the notice included.
    pane.set_line_limit(4);
    int asked = 0;
    pane.set_notice(counting_notice(asked));

    pane.append_lines(numbered(1, 4));
    EXPECT_EQ(pane.plain_text(), "1\n2\n3\n4");
    EXPECT_FALSE(pane.has_notice());

    // Six lines have now come in, so 1 and 2 are dropped and the notice appears for the first
    // time.
    pane.append_lines(numbered(5, 2));
    EXPECT_EQ(pane.plain_text(), "notice\n3\n4\n5\n6");
    pane.append_lines(numbered(7, 9));  // more than the limit in one batch
    EXPECT_EQ(pane.plain_text(), "notice\n12\n13\n14\n15");
    EXPECT_EQ(asked, 1);

    pane.clear();
    EXPECT_FALSE(pane.has_notice());
    // Clearing also forgets the notice, so the next overflow asks for it anew and the count
    // reaches 2.
    pane.append_lines(numbered(1, 10));
    EXPECT_EQ(pane.plain_text(), "notice\n7\n8\n9\n10");
    EXPECT_EQ(asked, 2);
}

TEST(LogPane, TheWindowsNoticeNamesTheWholeLogFileInItsLanguage) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    app.log_text->set_line_limit(2);
    // The language is set before lines are dropped, because the notice's text is fetched at that
    // moment. Three messages against a limit of 2 drop "one".
    app._on_lang_change("EN");
    for (const char* text : {"one", "two", "three"})
        app.event_queue->put(EngineEvent::log(text));
    app._poll_event_queue();

    const QStringList lines = harness.log_lines();
    ASSERT_EQ(lines.size(), 3);
    const QString log_file =
        QString::fromStdString((harness.dir() / "logs" / "tessivar.log").string());
    // The notice is compared whole because it carries no time stamp, unlike the messages below it.
    EXPECT_EQ(lines[0],
              "Older lines are no longer shown here: the full messages are in the log file " +
                  log_file + ", every result stays in the table.");
    EXPECT_EQ(without_stamp(lines[1]), "two");
    EXPECT_EQ(without_stamp(lines[2]), "three");
}

}  // namespace
}  // namespace tessivar::ui
