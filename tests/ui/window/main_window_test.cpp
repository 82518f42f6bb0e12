/*
 * The main window is built on a harness that can start it from a given config text, and is then
 * driven through its widgets and slots. The tests follow settings both ways: from the file into
 * the controls at start, and from the controls back into a gathered or stored record. Others pin
 * what a language switch, the theme button and the log pane change and what they leave alone.
 * Events from the engine reach the log only when the queue is polled, and the box about a bad
 * config file only when the event loop runs, so those tests do these steps by hand before they
 * look.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>

#include "ui/panel/scrollable_controls_left.h"
#include "ui/results/results_view.h"
#include "ui/text/app_constants.h"
#include "ui/text/theme.h"
#include "ui/window/config_problem_box.h"
#include "ui/window/screen_fit.h"
#include "ui_test_support.h"

namespace tessivar::ui {
namespace {

using testing::WindowHarness;

// Finds a child by object name and by type, so a widget of another class under that name counts as
// absent. It then records a failure and returns an empty string, which lets the test go on to its
// other checks instead of following a null pointer.
template <typename Widget>
QString text_of(ModernApp& app, const char* name) {
    auto* widget = app.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget != nullptr ? widget->text() : QString();
}

TEST(MainWindow, StartsInItalianWithoutConfigFileAndWritesTheDefaults) {
    WindowHarness harness;
    ModernApp& app = harness.app();

    EXPECT_EQ(app.lang, "it");
    EXPECT_EQ(app.lang_menu->currentText(), "IT");
    EXPECT_EQ(app.windowTitle(), "Tessivar - Modern (v3.4)");
    EXPECT_EQ(app.size(), QSize(1300, 820));
    EXPECT_EQ(app.minimumSize(), QSize(1100, 700));
    EXPECT_EQ(text_of<QLabel>(app, "lbl_title"), "Tessivar - Modern");
    EXPECT_EQ(text_of<QPushButton>(app, "btn_start"), "Avvia Backup");
    EXPECT_EQ(text_of<QLabel>(app, "lbl_counter"), "Files: 0/0");

    // Building the window is enough to write the file; nothing has been clicked. The language is
    // Italian by fallback and is left out of the 22 keys: it gets into the file through a switch,
    // as the language test below shows.
    const ConfigRecord stored = harness.stored_config();
    EXPECT_EQ(stored.size(), 22u);
    EXPECT_FALSE(stored.contains("lang"));

    // The defaults reach the controls.
    EXPECT_TRUE(app.chk_copy_jpg->isChecked());
    EXPECT_TRUE(app.chk_fast_load->isChecked());
    EXPECT_FALSE(app.chk_mp->isChecked());
    EXPECT_EQ(app.combo_compress->currentText(), "lossless");
    EXPECT_EQ(app.combo_dngv->currentText(), "1.7");
    EXPECT_EQ(app.combo_cr->currentText(), "15.3");
    EXPECT_EQ(app.combo_preview->currentText(), "p1");
    EXPECT_EQ(app.entry_workers->text(), "4");
    // The rate keeps its decimal in the entry, "1.0" and not "1".
    EXPECT_EQ(app.entry_ui_rate->text(), "1.0");
}

TEST(MainWindow, EveryNamedWidgetCarriesItsName) {
    WindowHarness harness;
    // These are object names, which other tests and the code use as lookup keys; renaming a widget
    // means changing its entry here.
    const char* const names[] = {"lbl_title",
                                 "theme_btn",
                                 "lang_menu",
                                 "lang_label",
                                 "left_panel",
                                 "right_frame",
                                 "lbl_source",
                                 "entry_src",
                                 "btn_src",
                                 "lbl_dest",
                                 "entry_dest",
                                 "btn_dest",
                                 "lbl_second_dest",
                                 "entry_second_dest",
                                 "btn_second_dest",
                                 "lbl_adobe",
                                 "entry_adobe",
                                 "btn_adobe",
                                 "lbl_copy_options",
                                 "chk_copy_jpg",
                                 "chk_copy_xmp",
                                 "chk_copy_dng",
                                 "chk_copy_other",
                                 "lbl_compression",
                                 "combo_compress",
                                 "chk_embed_raw",
                                 "lbl_versions",
                                 "combo_dngv",
                                 "combo_cr",
                                 "lbl_side",
                                 "entry_side",
                                 "chk_fast_load",
                                 "chk_mp",
                                 "lbl_preview",
                                 "combo_preview",
                                 "lbl_workers",
                                 "entry_workers",
                                 "chk_dry",
                                 "chk_symlink",
                                 "lbl_ui_rate",
                                 "entry_ui_rate",
                                 "btn_start",
                                 "btn_pause",
                                 "btn_stop",
                                 "btn_resume",
                                 "btn_savecfg",
                                 "btn_openlog",
                                 "progress",
                                 "lbl_counter",
                                 "tree",
                                 "log_text",
                                 "btn_verify",
                                 "entry_verify_limit",
                                 "btn_manifest"};
    for (const char* name : names) {
        // The search goes through all descendants and accepts any widget class, so a widget may
        // move to another panel without breaking this. The name is printed because the loop would
        // otherwise not tell which one failed.
        EXPECT_NE(harness.app().findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    }
    EXPECT_FALSE(harness.app().tree->rootIsDecorated());
    EXPECT_TRUE(harness.app().tree->uniformRowHeights());
}

TEST(MainWindow, StartsInEnglishWhenTheFileSaysSo) {
    // A partial file is enough: the two keys given here take effect, and the title texts are the
    // same in both languages.
    const std::string config = R"({"lang": "en", "workers": 2})";
    WindowHarness harness(&config);
    ModernApp& app = harness.app();

    EXPECT_EQ(app.lang, "en");
    EXPECT_EQ(app.lang_menu->currentText(), "EN");
    EXPECT_EQ(app.btn_start->text(), "Start Backup");
    EXPECT_EQ(app.lbl_title->text(), "Tessivar - Modern");
    EXPECT_EQ(app.windowTitle(), "Tessivar - Modern (v3.4)");
    EXPECT_EQ(app.entry_workers->text(), "2");
}

TEST(MainWindow, UnreadableOrUnknownLanguageGivesItalian) {
    // Four ways to have no usable language: text that is not JSON, JSON that is not an object, a
    // language the window does not have, and a value that is not a string. The menu and the button
    // texts must agree with the fallback, not just `lang`.
    for (const std::string& config :
         {std::string("{not json"), std::string("[1, 2]"), std::string(R"({"lang": "fr"})"),
          std::string(R"({"lang": 3})")}) {
        WindowHarness harness(&config);
        EXPECT_EQ(harness.app().lang, "it") << config;
        EXPECT_EQ(harness.app().lang_menu->currentText(), "IT") << config;
        EXPECT_EQ(harness.app().btn_start->text(), "Avvia Backup") << config;
    }
}

// The box comes once the event loop runs, over the shown window, and tells where the user's
// settings went; the log pane carries the engine's lines.
TEST(MainWindow, UnusableConfigFileIsShownInABoxAtStart) {
    // The pair before the stray word is well formed, yet the file is refused as a whole: the
    // default settings are used and the full text, "/foto" included, is kept in the copy.
    const std::string config = "{\"source\": \"/foto\", typo}";
    WindowHarness harness(&config);
    ModernApp& app = harness.app();
    EXPECT_TRUE(harness.boxes->shown.empty());
    QApplication::processEvents();

    ASSERT_TRUE(app.engine->config_problem.has_value());
    // The parser words the reason, so only its beginning is pinned; the expected texts below are
    // built around whatever it says.
    const QString reason = QString::fromStdString(app.engine->config_problem->reason);
    EXPECT_TRUE(reason.contains("parse error at line 1")) << reason.toStdString();
    EXPECT_EQ(harness.boxes->shown,
              (std::vector<testing::ShownBox>{
                  {"error",
                   "Il file di configurazione config.json non è utilizzabile ed è stato "
                   "ignorato:\n" +
                       reason +
                       "\n\nSono in uso le impostazioni predefinite.\n\nIl suo "
                       "contenuto è stato conservato in config.json.invalid."}}));
    // The text depends on the language passed in and the engine's recorded problem, so the English
    // version can be checked while the window stays Italian.
    EXPECT_EQ(config_problem_text("en", *app.engine),
              "The configuration file config.json cannot be used and was ignored:\n" + reason +
                  "\n\nThe default settings are in use.\n\nIts content was kept in "
                  "config.json.invalid.");
    EXPECT_EQ(tessivar::testing::read_file(harness.dir() / "config.json.invalid"), config);

    // The engine's lines wait in the event queue until this poll moves them into the log pane.
    // Their time stamps differ from run to run and are cut off before comparing.
    app._poll_event_queue();
    QStringList lines;
    for (const QString& line : harness.log_lines())
        lines << testing::without_stamp(line);
    EXPECT_EQ(lines, (QStringList{"Configurazione non utilizzabile: config.json: " + reason,
                                  "Copia conservata in config.json.invalid; in uso le "
                                  "impostazioni predefinite"}));
}

TEST(MainWindow, UsableConfigFileShowsNoBox) {
    const std::string config = R"({"workers": 2})";
    WindowHarness harness(&config);
    // Without this the empty list would prove nothing, since the box appears only after the event
    // loop has run.
    QApplication::processEvents();
    EXPECT_TRUE(harness.boxes->shown.empty());
    EXPECT_EQ(config_problem_text("it", *harness.app().engine), QString());
}

TEST(MainWindow, LanguageSwitchChangesTextsStoresTheLanguageAndKeepsTheRest) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    // Each of these four lines leaves a trace that differs from a fresh window, so the checks
    // after the switch can tell what was reset, what was kept and what was stored.
    app._log("riga prima");
    app.progress->setValue(500);
    app.entry_src->setText("not saved");
    app.lbl_counter->setText("Files: 5/9");

    app._on_lang_change("EN");

    EXPECT_EQ(app.lang, "en");
    EXPECT_EQ(app.btn_src->text(), "Browse");
    EXPECT_EQ(app.lbl_source->text(), "Source folder");
    EXPECT_EQ(app.chk_copy_other->text(), "Copy other media (PNG/TIF/MOV/MP4)");
    EXPECT_EQ(app.lbl_side->text(), "Max side (-side px, empty=original)");
    EXPECT_EQ(app.btn_pause->text(), "Pause (save and close)");
    EXPECT_EQ(app.btn_openlog->text(), "Open Log");
    // The counter goes back to its starting text although the progress bar keeps its 500, so "5/9"
    // is lost on a switch.
    EXPECT_EQ(app.lbl_counter->text(), "Files: 0/0");
    // What the switch leaves alone.
    EXPECT_EQ(app.windowTitle(), "Tessivar - Modern (v3.4)");
    EXPECT_EQ(app.theme_btn->text(), "Dark / Light");
    EXPECT_EQ(app.progress->value(), 500);
    EXPECT_EQ(harness.log_lines().size(), 1);
    // The column header stays Italian in the English window, and so do the compression names,
    // which are values and not translated text.
    EXPECT_EQ(app.tree->model()->headerData(1, Qt::Horizontal).toString(), "Cartella relativa");
    EXPECT_EQ(app.combo_compress->itemText(1), "lossy");

    // The switch writes the file at once, with the new language added to the stored settings.
    const ConfigRecord stored = harness.stored_config();
    EXPECT_EQ(stored["lang"], "en");
    EXPECT_EQ(stored["source"], "");  // the panel's pending edit is not gathered

    // Switching back shows that texts are replaced in both directions and that the stored language
    // follows.
    app._on_lang_change("IT");
    EXPECT_EQ(app.lang, "it");
    EXPECT_EQ(app.btn_src->text(), "Scegli");
    EXPECT_EQ(app.chk_dry->text(), "Dry run (simula)");
    EXPECT_EQ(harness.stored_config()["lang"], "it");
}

TEST(MainWindow, GatheringTakesTheControlsAndKeepsEveryOtherKeyInPlace) {
    // Each key is a case of its own: a number shown in a text entry, a version other than the
    // default 1.7, a key that no control knows, and "lang", which the gathering must not touch.
    const std::string config =
        R"({"source": "a", "side_limit": 2048, "dng_version": "9.9", "extra": [1], "lang": "it"})";
    WindowHarness harness(&config);
    ModernApp& app = harness.app();
    EXPECT_EQ(app.entry_side->text(), "2048");
    EXPECT_EQ(app.combo_dngv->currentText(), "9.9");

    app.chk_copy_xmp->setChecked(true);
    app.combo_preview->setCurrentText("p2");
    app.entry_dest->setText("/tmp/out");
    // Taken after the edits, so it also shows that editing controls does not reach the engine's
    // record by itself.
    const ConfigRecord before = app.engine->config;
    const ConfigRecord gathered = app._gather_config_from_ui();

    // Comparing the keys as lists checks their order as well as their presence, so a key that was
    // dropped and added again at the end would fail.
    std::vector<std::string> keys_before, keys_after;
    for (const auto& item : before.items())
        keys_before.push_back(item.key());
    for (const auto& item : gathered.items())
        keys_after.push_back(item.key());
    EXPECT_EQ(keys_after, keys_before);
    // The file's number 2048 comes back as the string "2048", because the side limit is gathered
    // as the entry's text.
    EXPECT_EQ(gathered["side_limit"], "2048");
    EXPECT_EQ(gathered["dng_version"], "9.9");
    EXPECT_EQ(gathered["copy_xmp_acr"], true);
    EXPECT_EQ(gathered["preview"], "p2");
    EXPECT_EQ(gathered["dest"], "/tmp/out");
    // These keys have no control in the panel and must pass through unchanged; "extra" comes from
    // the file alone.
    for (const char* key : {"db", "log", "paused_job", "lang", "extra"}) {
        EXPECT_EQ(gathered[key], before[key]) << key;
    }
    // Gathering builds a new record. Storing it is a separate step, left to the caller.
    EXPECT_EQ(app.engine->config, before);  // nothing stored
}

TEST(MainWindow, NumbersThatDoNotReadFallBack) {
    struct Case {
        const char* workers;
        const char* rate;
        ConfigRecord want_workers;
        ConfigRecord want_rate;
    };
    // Text that is no number gives the defaults, 4 and 1.0. Blanks around a number are ignored,
    // "2.7" workers are cut to 2, and a decimal comma does not read, so "0,5" falls back to 1.0.
    // Nothing is limited to a range at this point: "0" and "-1" come through as 0 and -1.0.
    const Case cases[] = {
        {"", "", 4, 1.0},     {"abc", "fast", 4, 1.0}, {"8", "0.5", 8, 0.5},
        {" 3 ", "2", 3, 2.0}, {"2.7", "0,5", 2, 1.0},  {"0", "-1", 0, -1.0},
    };
    WindowHarness harness;
    for (const Case& c : cases) {
        harness.app().entry_workers->setText(c.workers);
        harness.app().entry_ui_rate->setText(c.rate);
        const ConfigRecord gathered = harness.app()._gather_config_from_ui();
        EXPECT_EQ(gathered["workers"], c.want_workers) << c.workers;
        // The type is checked apart from the value, so that a rate typed as "2" must be gathered
        // as 2.0 and a worker count as a whole number.
        EXPECT_TRUE(gathered["workers"].is_number_integer()) << c.workers;
        EXPECT_EQ(gathered["ui_refresh_rate"], c.want_rate) << c.rate;
        EXPECT_TRUE(gathered["ui_refresh_rate"].is_number_float()) << c.rate;
    }
}

// On a screen smaller than the window was designed for, the window, title bar included, stays
// inside the screen's free area; on a large one it keeps its designed size.
TEST(MainWindow, TheWindowShrinksToTheScreenItOpensOn) {
    const QSize designed(1300, 820);
    const QSize minimum(1100, 700);
    // What the window manager adds around the content: 16 pixels across and 39 down. It is taken
    // off the free area before the sizes are compared.
    const QSize frame(16, 39);
    // On the laptop 1366x728 less the frame leaves 1350x689: the width 1300 fits, the height 820
    // drops to 689, and the minimum height drops with it from 700 to 689, or the window could not
    // get that small. The netbook leaves 1008x561, below even the minimum in both directions. With
    // 10x10 the frame alone is larger than the screen, and the sizes stop at 0 instead of going
    // negative.
    const struct {
        QSize available;
        QSize size;
        QSize least;
    } cases[] = {
        {{1920, 1040}, {1300, 820}, {1100, 700}},  // full HD with a taskbar
        {{1366, 728}, {1300, 689}, {1100, 689}},   // a common laptop with its taskbar
        {{1024, 600}, {1008, 561}, {1008, 561}},   // a netbook
        {{10, 10}, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        const WindowSizes fitted = fitted_window_sizes(designed, minimum, c.available, frame);
        EXPECT_EQ(fitted.size, c.size) << c.available.width() << "x" << c.available.height();
        EXPECT_EQ(fitted.minimum, c.least) << c.available.width() << "x" << c.available.height();
    }
}

TEST(MainWindow, ThemeToggleGoesDarkAndBack) {
    WindowHarness harness;
    harness.app().show();  // a window that was never shown gets no palette change
    const QColor light_window = QApplication::palette().color(QPalette::Window);
    // The mode and the palette belong to the application, not to this window, so the test relies
    // on starting light and ends by switching back for whatever runs after it.
    ASSERT_EQ(appearance_mode(), AppearanceMode::Light);

    harness.app().theme_btn->click();
    // Lets the palette change reach the widgets before the log pane's own palette is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(appearance_mode(), AppearanceMode::Dark);
    // Lightness runs from 0 to 255, so this asks for a clearly dark colour without fixing the
    // exact shade.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);
    EXPECT_LT(harness.app().log_text->palette().color(QPalette::Base).lightness(), 100);

    harness.app().theme_btn->click();
    EXPECT_EQ(appearance_mode(), AppearanceMode::Light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), light_window);
}

TEST(MainWindow, LogLinesCarryATimeStamp) {
    WindowHarness harness;
    harness.app()._log("prima\nseconda");
    harness.app()._log("terza");
    const QStringList lines = harness.log_lines();
    // Two calls make three lines, because the first text holds a line break. The stamp belongs to
    // the call and not to the line: "seconda" is compared as it stands.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(testing::without_stamp(lines[0]), "prima");
    EXPECT_EQ(lines[1], "seconda");
    EXPECT_EQ(testing::without_stamp(lines[2]), "terza");
}

}  // namespace
}  // namespace tessivar::ui
