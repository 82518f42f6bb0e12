/*
 * Shows log lines in a one-column view backed by a list model that keeps a limited number of them.
 * Appending drops the oldest lines beyond the limit and, the first time lines are lost, puts a
 * notice in the top row, where it stays until the log is cleared. The pane then widens its column
 * if a longer line has come and scrolls to the end.
 */
#include "ui/results/log_pane.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

namespace tessivar::ui {

// Lines have no children; without the 0 for a valid parent, the view would find the whole log
// again under each line.
int LogLines::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LogLines::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return line(index.row());
    return {};
}

void LogLines::append(const QStringList& lines, int limit, const std::function<QString()>& notice) {
    // The notice in row 0 is neither counted nor dropped. With a limit of 100, 98 old lines and 5
    // new ones, 3 are dropped: rows 1 to 3 below a notice, otherwise rows 0 to 2.
    const int kept_from = has_notice_ ? 1 : 0;
    const int old_lines = rowCount() - kept_from;
    const int new_lines = static_cast<int>(std::min<qsizetype>(lines.size(), limit));
    const int dropped = std::max(0, old_lines + new_lines - limit);
    if (dropped > 0) {
        // Qt must be told before the list changes, and its last row is inclusive, hence the minus
        // one.
        beginRemoveRows({}, kept_from, kept_from + dropped - 1);
        lines_.erase(lines_.begin() + kept_from, lines_.begin() + kept_from + dropped);
        endRemoveRows();
    }
    // A batch above the limit loses lines even in an empty pane, where no row is removed.
    const bool dropping = dropped > 0 || new_lines < lines.size();
    if (dropping && !has_notice_) {
        beginInsertRows({}, 0, 0);
        lines_.push_front(notice ? notice() : QString());
        has_notice_ = true;
        endInsertRows();
    }
    if (new_lines > 0) {
        // Counted afresh, because the removal and the notice may have moved the end.
        const int first = rowCount();
        beginInsertRows({}, first, first + new_lines - 1);
        // Takes the end of the batch: of 120 lines with a limit of 100, the last 100.
        lines_.insert(lines_.end(), lines.end() - new_lines, lines.end());
        endInsertRows();
    }
}

void LogLines::clear() {
    beginResetModel();
    lines_ = {};
    has_notice_ = false;
    endResetModel();
}

LogPane::LogPane(QWidget* parent) : QTreeView(parent), lines_(new LogLines(this)) {
    setModel(lines_);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Spares the view from measuring the height of every line.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without eliding or a stretched column, long lines keep their full width and the pane scrolls
    // sideways.
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header()->setStretchLastSection(false);
}

void LogPane::append_lines(const QStringList& lines) {
    if (lines.isEmpty()) return;
    lines_->append(lines, line_limit_, notice_);
    widen_for(lines);
    // The notice is not among `lines`, so it is measured apart; once measured, it costs no more
    // than a length comparison.
    if (lines_->has_notice()) widen_for({lines_->line(0)});
    scrollToBottom();
}

void LogPane::clear() {
    lines_->clear();
}

QString LogPane::plain_text() const {
    QStringList all;
    for (int row = 0; row < lines_->rowCount(); ++row)
        all << lines_->line(row);
    return all.join('\n');
}

// Copies the selected lines, in their order in the pane.
void LogPane::copy_selection() const {
    // The selection model promises no order, hence the sort by row.
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList text;
    for (const QModelIndex& row : rows)
        text << lines_->line(row.row());
    // With nothing selected, the clipboard keeps what it had.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text.join('\n'));
}

void LogPane::keyPressEvent(QKeyEvent* event) {
    // Taken before the base view sees it, which would copy the current line alone.
    if (event->matches(QKeySequence::Copy)) {
        copy_selection();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Measuring every line would cost more than adding it; the longest by characters is measured,
// with room for wider letters.
void LogPane::widen_for(const QStringList& lines) {
    const QString* longest = nullptr;
    for (const QString& line : lines) {
        // The record lasts from call to call, so a batch with no line longer than those before is
        // not measured.
        if (line.size() > longest_chars_) {
            longest_chars_ = line.size();
            longest = &line;
        }
    }
    if (longest == nullptr) return;
    const int width = fontMetrics().horizontalAdvance(*longest);
    text_width_ = std::max(text_width_, width + width / 8 + 16);
    fit_column();
}

void LogPane::fit_column() {
    header()->resizeSection(0, std::max(text_width_, viewport()->width()));
}

void LogPane::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    // The viewport has a new width, which is the least the column may have.
    fit_column();
}

void LogPane::changeEvent(QEvent* event) {
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Widths from the old font no longer hold, and unless the record is reset no line would
        // count as longer and be measured again.
        longest_chars_ = 0;
        text_width_ = 0;
        widen_for(plain_text().split('\n'));
    }
}

}  // namespace tessivar::ui
