#pragma once

#include <QTreeView>

namespace tessivar::ui {

class ResultsModel;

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
