/*
 * Moves settings between the panel's widgets and the engine's configuration, and fills in the
 * panel's texts. _gather_config_from_ui builds a record and leaves the engine unchanged, whereas
 * _on_lang_change stores one key through engine->set_config and then has _apply_language set the
 * texts again. Log output ends in append_log_lines, with _log as the entry for a single line.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "ui/entry_numbers.h"
#include "ui/event_lines.h"
#include "ui/lang.h"
#include "ui/modern_app.h"
#include "ui/theme.h"

namespace tessivar::ui {

ConfigRecord ModernApp::_gather_config_from_ui() const {
    // Starting from the engine's record keeps the keys that have no control below, such as "lang";
    // a record built from nothing would lose them.
    ConfigRecord cfg = engine->config;
    cfg["source"] = entry_src->text().toStdString();
    cfg["dest"] = entry_dest->text().toStdString();
    cfg["adobe"] = entry_adobe->text().toStdString();
    cfg["copy_jpg_only"] = chk_copy_jpg->isChecked();
    cfg["copy_xmp_acr"] = chk_copy_xmp->isChecked();
    cfg["copy_other_media"] = chk_copy_other->isChecked();
    cfg["copy_dng"] = chk_copy_dng->isChecked();
    cfg["compress_type"] = combo_compress->currentText().toStdString();
    cfg["embed_raw"] = chk_embed_raw->isChecked();
    cfg["dng_version"] = combo_dngv->currentText().toStdString();
    cfg["cr_version"] = combo_cr->currentText().toStdString();
    cfg["side_limit"] = entry_side->text().toStdString();
    cfg["fast_load"] = chk_fast_load->isChecked();
    cfg["mp"] = chk_mp->isChecked();
    cfg["preview"] = combo_preview->currentText().toStdString();
    // Text that cannot be read as a number gives 4 workers, and the refresh rate below falls back
    // to 1.0 in the same way.
    cfg["workers"] = whole_number_or(entry_workers->text(), 4);
    cfg["dry_run"] = chk_dry->isChecked();
    cfg["follow_symlinks"] = chk_symlink->isChecked();
    cfg["ui_refresh_rate"] = real_number_or(entry_ui_rate->text(), 1.0);
    return cfg;
}

void ModernApp::_log(const QString& line) {
    // append_log_lines adds no time stamp of its own, so the stamp has to be put on here.
    append_log_lines({log_time_stamp() + ' ' + line});
}

// One insertion for a whole batch of lines: a poll may bring thousands.
void ModernApp::append_log_lines(const QStringList& lines) {
    // Joining an empty batch would still append a blank line. Lines that arrive while log_text is
    // null are dropped, not kept for later.
    if (lines.isEmpty() || log_text == nullptr)
        return;
    log_text->appendPlainText(lines.join('\n'));
    QScrollBar* bar = log_text->verticalScrollBar();
    // The maximum is read after the insertion, so it covers the new lines; the view jumps to the
    // end even if the user had scrolled up.
    bar->setValue(bar->maximum());
}

void ModernApp::_toggle_theme() {
    // Only Light leads to Dark; any other current mode goes to Light.
    set_appearance_mode(appearance_mode() == AppearanceMode::Light ? AppearanceMode::Dark
                                                                   : AppearanceMode::Light);
}

void ModernApp::_on_lang_change(const QString& choice) {
    // The comparison ignores case, and every choice but Italian means English: "it" and "IT" give
    // "it", "FR" gives "en".
    lang = choice.toUpper() == QStringLiteral("IT") ? "it" : "en";
    // Only the language is stored: edits pending in the panel stay unsaved. A failed write keeps
    // the old language in the file but must not keep the texts from switching.
    try {
        ConfigRecord cfg = engine->config;
        cfg["lang"] = lang;
        engine->set_config(cfg);
    } catch (const std::exception&) {
    }
    _apply_language();
}

void ModernApp::_apply_language() {
    lang_label->setText(text("language_label"));
    lbl_source->setText(text("source_folder"));
    btn_src->setText(text("choose"));
    lbl_dest->setText(text("dest_folder"));
    btn_dest->setText(text("choose"));
    lbl_adobe->setText(text("adobe_exe"));
    btn_adobe->setText(text("choose"));
    lbl_copy_options->setText(text("copy_options"));
    chk_copy_jpg->setText(text("copy_jpg"));
    chk_copy_xmp->setText(text("copy_xmp"));
    chk_copy_dng->setText(text("copy_dng"));
    chk_copy_other->setText(text("copy_other"));
    lbl_compression->setText(text("compression"));
    chk_embed_raw->setText(text("include_raw"));
    lbl_versions->setText(text("dng_cr"));
    lbl_side->setText(text("side_limit"));
    chk_fast_load->setText(text("fast_load"));
    chk_mp->setText(text("mp"));
    lbl_preview->setText(text("preview"));
    lbl_workers->setText(text("workers"));
    chk_dry->setText(text("dry_run"));
    chk_symlink->setText(text("follow_symlinks"));
    lbl_ui_rate->setText(text("ui_rate"));
    btn_start->setText(text("start"));
    btn_pause->setText(text("pause"));
    btn_stop->setText(text("stop"));
    btn_resume->setText(text("resume"));
    btn_savecfg->setText(text("save_config"));
    btn_openlog->setText(text("open_log"));
    // The counter's text has placeholders, so it is filled in through show_counter; a language
    // change puts both numbers back to 0.
    show_counter(0, 0);
    lbl_title->setText(text("title"));
}

// Each translation may place {p} and {t} where its grammar wants them: "{p} / {t}" with 3 and 10
// becomes "3 / 10".
void ModernApp::show_counter(std::int64_t processed, std::int64_t total) {
    lbl_counter->setText(text("files_counter")
                             .replace(QStringLiteral("{p}"), QString::number(processed))
                             .replace(QStringLiteral("{t}"), QString::number(total)));
}

}  // namespace tessivar::ui
