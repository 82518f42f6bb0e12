#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>

#include "engine/events/file_result.h"
#include "ui/results/compact_rows.h"

namespace tessivar::ui {

// A backup's four tags, then a verification's four: each outcome has its own.
enum class RowTag { Converted, Copied, Skipped, Error, Ok, Changed, Missing, Unreadable };

RowTag tag_for_status(FileOutcome status);
// Pale in both appearances, under dark text.
QColor tag_background(RowTag tag);

struct ResultRow {
    std::string src;
    std::string rel_folder;
    FileOutcome status = FileOutcome::Skipped;
    std::string note;
    double duration = 0.0;
    RowTag tag = RowTag::Skipped;
};

// The results table: every result of the job, kept compact (UTF-8 bytes, converted only for the
// cells on screen) because a long job leaves a million rows.
class ResultsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { File, Rel, Status, Detail, Time, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Adds the results at the end, in order, as one insertion.
    void append_results(const std::vector<FileResult>& results);
    void clear();
    ResultRow row(int index) const;

private:
    CompactRows rows_;
};

}  // namespace tessivar::ui
