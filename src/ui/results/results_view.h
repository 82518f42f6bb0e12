#pragma once

#include <QStyledItemDelegate>
#include <QTreeView>

namespace tessivar::ui {

class ResultsModel;

// Draws a row flat, with no focus frame; long files and details lose their middle, not their end.
class ResultRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // How a cell is drawn.
    QStyleOptionViewItem option_for(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The results table: five flat columns, no hierarchy, uniform rows (a million rows stay fast),
// drawn flat with no focus frame; a selected row shows "#ffdca8".
class ResultsView final : public QTreeView {
    Q_OBJECT
public:
    explicit ResultsView(ResultsModel* model, QWidget* parent = nullptr);

    // Widths of the columns when the table is as wide as they are together.
    static constexpr int COLUMN_WIDTHS[5] = {480, 260, 100, 260, 90};

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_columns();
};

}  // namespace tessivar::ui
