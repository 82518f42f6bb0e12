/*
 * Checks what a user takes in from the window at a glance or through a screen reader: the layout
 * at the designed size, how long texts are shortened, the names of fields, and the language of
 * Qt's own buttons. Each test builds a real window with WindowHarness and asks Qt for the
 * resulting geometry, style options or accessibility data. Where the language matters, the test
 * switches it and asks again, because the texts must change in the running window.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "tessivar_version.h"
#include "ui/panel/scrollable_controls_left.h"
#include "ui/panel/verify_controls.h"
#include "ui/results/results_model.h"
#include "ui/results/results_view.h"
#include "ui_test_support.h"

namespace tessivar::ui {
namespace {

using testing::WindowHarness;

// What a screen reader says for a field. A combo box reads out its value as its name on Linux: an
// editable one is named through its text field, a drop-down list through its label.
QString accessible_name(QWidget* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // The text field is not a combo box, so this call goes no deeper than one level.
        if (combo->isEditable()) return accessible_name(combo->lineEdit());
        // The relation comes from a QLabel whose buddy is the combo box; without a buddy the list
        // is empty and the placeholder makes the comparison fail.
        const auto labels =
            QAccessible::queryAccessibleInterface(widget)->relations(QAccessible::Label);
        return labels.isEmpty() ? QStringLiteral("<no label>")
                                : labels.front().first->text(QAccessible::Name);
    }
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

TEST(Glance, TheWholePanelShowsAtTheDesignedSize) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    app.resize(1300, 820);
    app.show();
    // Positions are final only once the window has been shown and laid out, so nothing is measured
    // before that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    // A smaller screen gets the window fitted to it, and the panel scrolls.
    if (app.size() != QSize(1300, 820))
        GTEST_SKIP() << "the screen holds no window of the designed size: " << app.width() << " x "
                     << app.height() << " at most";
    QWidget* viewport = app.left_panel->canvas->viewport();
    // The element type is spelled out because the buttons and verify_controls are pointers to
    // different classes, from which no common type would be deduced.
    for (QWidget* command : std::initializer_list<QWidget*>{
             app.btn_start, app.btn_pause, app.btn_stop, app.btn_resume, app.btn_savecfg,
             app.verify_controls, app.btn_openlog, app.btn_manifest}) {
        // Moved into the viewport's coordinates, so that contains tells whether the whole control
        // is visible and not just a part of it.
        const QRect shown(command->mapTo(viewport, QPoint(0, 0)), command->size());
        EXPECT_TRUE(viewport->rect().contains(shown)) << command->objectName().toStdString();
    }
    // A scroll bar whose maximum is 0 has nothing left to scroll to.
    EXPECT_EQ(app.left_panel->v_scroll->maximum(), 0);
}

TEST(Glance, FileAndDetailsLoseTheirMiddleTheOtherColumnsTheirEnd) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    const std::string src = "/photos/2024/a-very-long-shoot-folder-name/IMG_0001.CR2";
    app.results->append_results(
        {FileResult{src, "2024", FileOutcome::Error, "Errore copia: disk full", 1.0}});
    auto* delegate = dynamic_cast<ResultRowDelegate*>(app.tree->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // One entry per column, in column order. If ColumnCount grows without a new entry here, the
    // missing one becomes zero, which is Qt::ElideLeft.
    const Qt::TextElideMode expected[ResultsModel::ColumnCount] = {
        Qt::ElideMiddle, Qt::ElideRight, Qt::ElideRight, Qt::ElideMiddle, Qt::ElideRight};
    for (int column = 0; column < ResultsModel::ColumnCount; ++column) {
        const QStyleOptionViewItem option = delegate->option_for(app.results->index(0, column));
        EXPECT_EQ(option.textElideMode, expected[column]) << "column " << column;
    }
    EXPECT_EQ(delegate->option_for(app.results->index(0, ResultsModel::File)).text,
              QString::fromStdString(src));  // the whole text is handed over; drawing elides it
}

TEST(Glance, EveryFieldIsNamedByItsLabelInTheCurrentLanguage) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    for (const char* lang : {"IT", "EN"}) {
        app._on_lang_change(lang);
        // Built inside the loop because the label texts are copied when the table is made; one
        // built earlier would hold the previous language. The two plain literals are expected
        // unchanged in both languages.
        const std::pair<QWidget*, QString> named[] = {
            {app.entry_src, app.lbl_source->text()},
            {app.entry_dest, app.lbl_dest->text()},
            {app.entry_second_dest, app.lbl_second_dest->text()},
            {app.entry_adobe, app.lbl_adobe->text()},
            {app.combo_compress, app.lbl_compression->text()},
            {app.combo_dngv, "DNG version"},
            {app.combo_cr, "CR compat."},
            {app.entry_side, app.lbl_side->text()},
            {app.combo_preview, app.lbl_preview->text()},
            {app.entry_workers, app.lbl_workers->text()},
            {app.entry_ui_rate, app.lbl_ui_rate->text()},
            {app.verify_controls->entry_verify_limit,
             app.verify_controls->lbl_verify_limit->text()},
            {app.lang_menu, app.lang_label->text()},
            {app.chk_copy_jpg, app.chk_copy_jpg->text()},
            {app.chk_dry, app.chk_dry->text()},
            {app.about_btn,
             lang == std::string("IT") ? "Informazioni su Tessivar" : "About Tessivar"},
        };
        for (const auto& [widget, name] : named)
            EXPECT_EQ(accessible_name(widget), name) << widget->objectName().toStdString();
    }
    // The loop ends in English. This fixed text ensures that the comparisons above did not merely
    // match two equally wrong strings.
    EXPECT_EQ(accessible_name(app.entry_src), "Source folder");
    EXPECT_EQ(app.lbl_source->buddy(), app.entry_src);
    EXPECT_EQ(app.lbl_compression->buddy(), app.combo_compress);
}

// Qt's own buttons follow the window's language, and switch with it.
TEST(Glance, MessageBoxButtonsSpeakTheWindowLanguage) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    auto yes_no_cancel = [] {
        // A new box for each call, since the buttons get their texts when they are created. It is
        // never shown, so nothing waits for a click.
        QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return QStringList{box.button(QMessageBox::Yes)->text(),
                           box.button(QMessageBox::No)->text(),
                           box.button(QMessageBox::Cancel)->text()};
    };
    // The ampersand marks the keyboard shortcut and is part of the text that Qt returns.
    EXPECT_EQ(yes_no_cancel(), (QStringList{"&Sì", "&No", "Annulla"}));
    app._on_lang_change("EN");
    EXPECT_EQ(yes_no_cancel(), (QStringList{"&Yes", "&No", "Cancel"}));
    app._on_lang_change("IT");
    EXPECT_EQ(yes_no_cancel().front(), "&Sì");
}

TEST(Glance, AboutShowsTheVersion) {
    WindowHarness harness;
    harness.app().about_btn->click();
    // The About text goes through the window's message boxes, so the recorder catches it and no
    // dialog opens.
    ASSERT_EQ(harness.boxes->shown.size(), 1u);
    EXPECT_EQ(harness.boxes->shown[0].kind, "information");
    EXPECT_TRUE(
        harness.boxes->shown[0].text.startsWith(QStringLiteral("Tessivar " TESSIVAR_VERSION)))
        << harness.boxes->shown[0].text.toStdString();
    // The title is compared with a fixed text, not with TESSIVAR_VERSION, so a new version macro
    // alone leaves this expectation as it is.
    EXPECT_EQ(harness.app().windowTitle(), "Tessivar - Modern (v3.4)");
}

}  // namespace
}  // namespace tessivar::ui
