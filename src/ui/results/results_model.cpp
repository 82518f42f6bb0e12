/*
 * Serves a job's results to a table view, a cell at a time. Results enter through append_results()
 * at the end of rows_; the view then asks data() for cells, which turns the UTF-8 bytes of the
 * requested one into text. A row's colour is not stored: each request derives it from the outcome,
 * first as a tag, then as a background. Changes to rows_ sit between Qt's begin and end calls, so
 * attached views stay in step.
 */
#include "ui/results/results_model.h"

#include <QBrush>

#include "ui/results/event_lines.h"

namespace tessivar::ui {

// Outcomes without a case, Skipped among them, end in the default, so one added later shows as
// skipped until it gets a case here.
RowTag tag_for_status(FileOutcome status) {
    switch (status) {
        case FileOutcome::Converted:
            return RowTag::Converted;
        case FileOutcome::Copied:
            return RowTag::Copied;
        case FileOutcome::Error:
            return RowTag::Error;
        case FileOutcome::Ok:
            return RowTag::Ok;
        case FileOutcome::Changed:
            return RowTag::Changed;
        case FileOutcome::Missing:
            return RowTag::Missing;
        case FileOutcome::Unreadable:
            return RowTag::Unreadable;
        default:
            return RowTag::Skipped;
    }
}

// With no default, a compiler that warns about unhandled enumerators can point at a tag without a
// colour.
QColor tag_background(RowTag tag) {
    switch (tag) {
        case RowTag::Converted:
            return QColor("#E6FFF0");
        case RowTag::Copied:
            return QColor("#E8F8FF");
        case RowTag::Error:
            return QColor("#FFECEC");
        case RowTag::Ok:
            return QColor("#DDF3DD");
        case RowTag::Changed:
            return QColor("#FFDDB8");
        case RowTag::Missing:
            return QColor("#FFC9C9");
        case RowTag::Unreadable:
            return QColor("#E6D9F7");
        case RowTag::Skipped:
            break;
    }
    return QColor("#FFFBE6");
}

// Zero under a valid parent keeps the table flat: a tree view also asks for the children of a row,
// and the full count would nest the table inside itself.
int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

namespace {

Qt::Alignment column_alignment(int column) {
    switch (column) {
        case ResultsModel::Status:
            return Qt::AlignCenter;
        case ResultsModel::Time:
            return Qt::AlignRight | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

QString text_of(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString cell_text(const CompactRows::Row& row, int column) {
    switch (column) {
        case ResultsModel::File:
            return text_of(row.src);
        case ResultsModel::Rel:
            return text_of(row.rel_folder);
        case ResultsModel::Status:
            return text_of(outcome_word(row.status));
        case ResultsModel::Detail:
            return text_of(row.note);
        case ResultsModel::Time:
            return duration_text(row.duration);
        default:
            return {};
    }
}

}  // namespace

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CompactRows::Row r = rows_.row(static_cast<std::size_t>(index.row()));
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            // The tooltip carries the same text, so a cell cut short by its column can still be
            // read whole.
            return cell_text(r, index.column());
        case Qt::BackgroundRole:
            return QBrush(tag_background(tag_for_status(r.status)));
        case Qt::ForegroundRole:
            // The tag colours are pale in both appearances, so the text stays dark on them.
            return QBrush(QColor("#1a1a1a"));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(column_alignment(index.column()));
        default:
            return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // In the order of the Column enum, since the section number is the index.
    static const char* const headings[ColumnCount] = {"File", "Cartella relativa", "Stato",
                                                      "Dettagli", "Tempo (s)"};
    if (role == Qt::DisplayRole && section >= 0 && section < ColumnCount) {
        return QString::fromUtf8(headings[section]);
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

void ResultsModel::append_results(const std::vector<FileResult>& results) {
    if (results.empty()) return;
    const int first = rowCount();
    // The last row is inclusive: 3 results after 10 rows announce 10 to 12. An empty batch would
    // put the last row before the first, hence the return above.
    beginInsertRows({}, first, first + static_cast<int>(results.size()) - 1);
    for (const FileResult& result : results)
        rows_.append(result);
    endInsertRows();
}

// Copies the texts into strings of its own, so the result does not depend on rows_ afterwards. The
// index is not checked here and has to be below rowCount().
ResultRow ResultsModel::row(int index) const {
    const CompactRows::Row r = rows_.row(static_cast<std::size_t>(index));
    return {std::string(r.src), std::string(r.rel_folder), r.status, std::string(r.note),
            r.duration,         tag_for_status(r.status)};
}

void ResultsModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

}  // namespace tessivar::ui
