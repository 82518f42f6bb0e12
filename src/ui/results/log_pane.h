#pragma once

#include <deque>
#include <functional>

#include <QAbstractListModel>
#include <QStringList>
#include <QTreeView>

namespace tessivar::ui {

// The lines of the activity log, oldest first; the first one may be the notice about lines that
// were let go.
class LogLines final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Adds `lines` at the end and lets the oldest go beyond `limit`, the notice excepted.
    void append(const QStringList& lines, int limit, const std::function<QString()>& notice);
    void clear();
    bool has_notice() const { return has_notice_; }
    const QString& line(int row) const { return lines_[static_cast<std::size_t>(row)]; }

private:
    std::deque<QString> lines_;
    bool has_notice_ = false;
};

// The activity log: a text pane that keeps the latest `line_limit` lines. A long job writes a
// line per file, and a million lines would hold hundreds of MiB and take longer to add than the
// poll may. Once older lines have gone, the first line says where the whole story is (the log
// file, the results table). Lines can be selected and copied.
class LogPane final : public QTreeView {
    Q_OBJECT
public:
    static constexpr int DEFAULT_LINE_LIMIT = 100'000;

    explicit LogPane(QWidget* parent = nullptr);

    void set_line_limit(int lines) { line_limit_ = lines; }
    // Asked for when the first lines go, so it speaks the language of that moment.
    void set_notice(std::function<QString()> notice) { notice_ = std::move(notice); }

    // Appends the lines at the end, in order, and shows the end.
    void append_lines(const QStringList& lines);
    void clear();
    bool has_notice() const { return lines_->has_notice(); }
    int line_count() const { return lines_->rowCount(); }
    // Every line, joined by line breaks.
    QString plain_text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void copy_selection() const;
    void widen_for(const QStringList& lines);
    void fit_column();

    LogLines* lines_;
    int line_limit_ = DEFAULT_LINE_LIMIT;
    std::function<QString()> notice_;
    qsizetype longest_chars_ = 0;
    int text_width_ = 0;
};

}  // namespace tessivar::ui
