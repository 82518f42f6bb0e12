/*
 * Builds the verification row and reads its time limit. The constructor leaves the texts empty, so
 * apply_language must run before the row shows any words, and again after each language change.
 */
#include "ui/panel/verify_controls.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/text/app_constants.h"
#include "ui/text/fonts.h"
#include "ui/text/lang.h"

namespace tessivar::ui {

namespace {

constexpr int LIMIT_ENTRY_WIDTH = 64;
// Beyond this a limit is as good as none, and its seconds would overflow the engine's clock.
constexpr double LONGEST_LIMIT_MINUTES = 1e6;

}  // namespace

// Check valid before seconds: seconds is empty both for no limit and for text that was refused.
SliceLimit slice_limit(const QString& minutes) {
    QString text = minutes.trimmed();
    if (text.isEmpty()) return {};
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    // NaN makes both comparisons false, so without isfinite it would pass as a limit.
    if (!ok || !std::isfinite(value) || value <= 0.0 || value > LONGEST_LIMIT_MINUTES)
        return {false, std::nullopt};
    // "1,5" has become "1.5" by now and gives 90 seconds.
    return {true, value * 60.0};
}

VerifyControls::VerifyControls(QWidget* parent) : QWidget(parent) {
    btn_verify = new QPushButton(this);
    btn_verify->setObjectName(QStringLiteral("btn_verify"));
    lbl_verify_limit = new QLabel(this);
    lbl_verify_limit->setObjectName(QStringLiteral("lbl_verify_limit"));
    lbl_verify_limit->setFont(window_font(FONT_SIZE));
    entry_verify_limit = new QLineEdit(this);
    entry_verify_limit->setObjectName(QStringLiteral("entry_verify_limit"));
    entry_verify_limit->setFixedWidth(LIMIT_ENTRY_WIDTH);
    lbl_verify_limit->setBuddy(entry_verify_limit);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The stretch of 1 hands the spare width to the button; the label and the entry have none.
    row->addWidget(btn_verify, 1);
    row->addSpacing(2);
    row->addWidget(lbl_verify_limit);
    row->addWidget(entry_verify_limit);
}

void VerifyControls::apply_language(std::string_view lang) {
    btn_verify->setText(lang_text(lang, "verify"));
    btn_verify->setToolTip(lang_text(lang, "verify_tip"));
    lbl_verify_limit->setText(lang_text(lang, "verify_limit"));
    entry_verify_limit->setPlaceholderText(lang_text(lang, "verify_limit_all"));
    entry_verify_limit->setToolTip(lang_text(lang, "verify_limit_tip"));
    // Copies the label's text, so it must come after the label is set, or screen readers would get
    // the previous language.
    entry_verify_limit->setAccessibleName(lbl_verify_limit->text());
}

}  // namespace tessivar::ui
