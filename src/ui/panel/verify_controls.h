#pragma once

#include <optional>
#include <string_view>

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tessivar::ui {

// The time limit of one verification, read from the entry's minutes: empty means no limit; a
// decimal comma reads like a point. `valid` is false for anything else that is no number above 0.
struct SliceLimit {
    bool valid = true;
    std::optional<double> seconds;
};
SliceLimit slice_limit(const QString& minutes);

// One row of the panel: the Verify button, and beside it the time limit of a verification in
// minutes, short enough to leave the button most of the row.
class VerifyControls final : public QWidget {
    Q_OBJECT
public:
    explicit VerifyControls(QWidget* parent = nullptr);

    QPushButton* btn_verify = nullptr;
    QLabel* lbl_verify_limit = nullptr;
    QLineEdit* entry_verify_limit = nullptr;

    void apply_language(std::string_view lang);
};

}  // namespace tessivar::ui
