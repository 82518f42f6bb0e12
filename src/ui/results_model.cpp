/*
 * Holds the results of a job as full rows and answers a table view's questions about them.
 * append_results() copies each result into rows_ together with its colour tag, so the status word
 * is compared once on arrival and data() just reads the stored tag. Both append_results() and
 * clear() announce their change to the views through Qt's begin and end calls.
 */
#include "ui/results_model.h"

#include <QBrush>

#include "ui/event_lines.h"

namespace tessivar::ui {

// The match is exact and case-sensitive: "error" gives Error, while "Error", an empty text or an
// unknown word falls through to Skipped.
RowTag tag_for_status(std::string_view status) {
    if (status == "converted")
        return RowTag::Converted;
    if (status == "copied")
        return RowTag::Copied;
    if (status == "error")
        return RowTag::Error;
    return RowTag::Skipped;
}

QColor tag_background(RowTag tag) {
    switch (tag) {
        case RowTag::Converted:
            return QColor("#E6FFF0");
        case RowTag::Copied:
            return QColor("#E8F8FF");
        case RowTag::Error:
            return QColor("#FFECEC");
        case RowTag::Skipped:
            break;
    }
    // Reached for Skipped, and for a value outside the enum, so a row still gets a colour.
    return QColor("#FFFBE6");
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Rows have no children, so a valid parent has no columns either.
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

QString cell_text(const ResultRow& row, int column) {
    switch (column) {
        case ResultsModel::File:
            return from_engine_text(row.src);
        case ResultsModel::Rel:
            return from_engine_text(row.rel_folder);
        case ResultsModel::Status:
            return from_engine_text(row.status);
        case ResultsModel::Detail:
            return from_engine_text(row.note);
        case ResultsModel::Time:
            return duration_text(row.duration);
        default:
            return {};
    }
}

}  // namespace

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    // Views may ask with an invalid index; the check also keeps row() below from being asked for a
    // row past the end.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ResultRow& r = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return cell_text(r, index.column());
        case Qt::BackgroundRole:
            return QBrush(tag_background(r.tag));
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
    if (orientation != Qt::Horizontal)
        return {};
    static const char* const headings[ColumnCount] = {"File", "Cartella relativa", "Stato",
                                                      "Dettagli", "Tempo (s)"};
    // The bounds are tested before the array is read, because ColumnCount itself is one past the
    // last heading.
    if (role == Qt::DisplayRole && section >= 0 && section < ColumnCount) {
        return QString::fromUtf8(headings[section]);
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

void ResultsModel::append_results(const std::vector<FileResult>& results) {
    if (results.empty())
        return;
    // Taken before anything is added: with 5 rows and 2 results, rows 5 to 6 are announced, and
    // the pushes below must add just as many.
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(results.size()) - 1);
    for (const FileResult& result : results) {
        rows_.push_back({result.src, result.rel_folder, result.status, result.note, result.duration,
                         tag_for_status(result.status)});
    }
    endInsertRows();
}

void ResultsModel::clear() {
    beginResetModel();
    rows_.clear();
    // Clearing alone may keep the storage of a long job, so the container is also asked to give it
    // back.
    rows_.shrink_to_fit();
    endResetModel();
}

}  // namespace tessivar::ui
