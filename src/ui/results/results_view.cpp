#include "ui/results/results_view.h"

#include <algorithm>

#include <QHeaderView>
#include <QPalette>

#include "ui/results/results_model.h"
#include "ui/text/app_constants.h"
#include "ui/text/fonts.h"

namespace tessivar::ui {

namespace {

constexpr int VISIBLE_ROWS_REQUESTED = 18;

}  // namespace

QStyleOptionViewItem ResultRowDelegate::option_for(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(parent()))
        option.textElideMode = view->textElideMode();
    initStyleOption(&option, index);
    return option;
}

void ResultRowDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~QStyle::State_HasFocus;
    // A file's name and an error's end say the most; the middle of the path gives way.
    if (index.column() == ResultsModel::File || index.column() == ResultsModel::Detail)
        option->textElideMode = Qt::ElideMiddle;
}

ResultsView::ResultsView(ResultsModel* model, QWidget* parent) : QTreeView(parent) {
    setModel(model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new ResultRowDelegate(this));

    setFont(window_font(FONT_SIZE));
    header()->setFont(window_font(FONT_SIZE, true));
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);

    // Set on the view itself so that switching the appearance keeps it.
    QPalette selection = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        selection.setColor(group, QPalette::Highlight, QColor("#ffdca8"));
        selection.setColor(group, QPalette::HighlightedText, QColor("#000000"));
    }
    setPalette(selection);
    fit_columns();
}

QSize ResultsView::sizeHint() const {
    int width = 0;
    for (int column_width : COLUMN_WIDTHS)
        width += column_width;
    const int row_height = fontMetrics().height() + 4;
    return {width, header()->sizeHint().height() + VISIBLE_ROWS_REQUESTED * row_height};
}

void ResultsView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fit_columns();
}

// Status and time keep their widths; the three text columns share the rest of the visible width
// in the proportions of their designed widths, so all five stay in sight without a scroll bar.
void ResultsView::fit_columns() {
    const int available = viewport()->width();
    if (available <= 0) return;
    const int fixed = COLUMN_WIDTHS[ResultsModel::Status] + COLUMN_WIDTHS[ResultsModel::Time];
    const int designed = COLUMN_WIDTHS[ResultsModel::File] + COLUMN_WIDTHS[ResultsModel::Rel] +
                         COLUMN_WIDTHS[ResultsModel::Detail];
    const int shared = std::max(available - fixed, 3 * 40);
    const int file = COLUMN_WIDTHS[ResultsModel::File] * shared / designed;
    const int rel = COLUMN_WIDTHS[ResultsModel::Rel] * shared / designed;
    header()->resizeSection(ResultsModel::File, file);
    header()->resizeSection(ResultsModel::Rel, rel);
    header()->resizeSection(ResultsModel::Status, COLUMN_WIDTHS[ResultsModel::Status]);
    header()->resizeSection(ResultsModel::Detail, shared - file - rel);
    header()->resizeSection(ResultsModel::Time, COLUMN_WIDTHS[ResultsModel::Time]);
}

}  // namespace tessivar::ui
