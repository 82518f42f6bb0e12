#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/settings/job_settings.h"
#include "ui/panel/entry_numbers.h"
#include "ui/results/event_lines.h"
#include "ui/text/lang.h"
#include "ui/text/theme.h"
#include "ui/window/modern_app.h"
#include "ui/window/paths.h"

namespace tessivar::ui {

ConfigRecord ModernApp::_gather_config_from_ui() const {
    ConfigRecord cfg = engine->config;
    cfg["source"] = entry_src->text().toStdString();
    cfg["dest"] = entry_dest->text().toStdString();
    // A configuration that never had a second copy keeps its file as it was.
    const std::string second_dest_key(setting::SECOND_DEST.name);
    const QString second_dest = entry_second_dest->text();
    if (!second_dest.isEmpty() || cfg.contains(second_dest_key))
        cfg[second_dest_key] = second_dest.toStdString();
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
    cfg["workers"] = whole_number_or(entry_workers->text(), setting::WORKERS.whole_default);
    cfg["dry_run"] = chk_dry->isChecked();
    cfg["follow_symlinks"] = chk_symlink->isChecked();
    cfg["ui_refresh_rate"] =
        real_number_or(entry_ui_rate->text(), setting::UI_REFRESH_RATE.real_default);
    return cfg;
}

void ModernApp::_log(const QString& line) {
    append_log_lines({log_time_stamp() + ' ' + line});
}

// One insertion for a whole batch of lines: a poll may bring thousands.
void ModernApp::append_log_lines(const QStringList& lines) {
    if (log_text != nullptr) log_text->append_lines(lines);
}

// The engine writes its messages to the log file; the results stay in the table.
QString ModernApp::log_notice() const {
    const std::string log = read_settings(engine->config).log_path;
    std::error_code failed;
    std::filesystem::path path = std::filesystem::absolute(path_from_utf8(log), failed);
    if (failed) path = path_from_utf8(log);
    return text("log_trimmed").replace(QStringLiteral("{path}"), text_of_path(path));
}

void ModernApp::_toggle_theme() {
    set_appearance_mode(appearance_mode() == AppearanceMode::Light ? AppearanceMode::Dark
                                                                   : AppearanceMode::Light);
}

void ModernApp::_on_lang_change(const QString& choice) {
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
    lbl_second_dest->setText(text("second_dest"));
    btn_second_dest->setText(text("choose"));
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
    apply_verify_language();
    show_counter(0, 0);
    lbl_title->setText(text("title"));
    apply_accessible_names();
    qt_translations_.use(lang);
}

namespace {

// An editable combo box reads out its value as its name on Linux, where its label is told
// through the buddy; its text field carries the name everywhere.
void name_combo(QComboBox* combo, const QString& name) {
    combo->setAccessibleName(name);
    combo->lineEdit()->setAccessibleName(name);
}

}  // namespace

// A screen reader names each control by its label, in the current language: the buddies tell
// which label belongs to which control, and the names repeat it, also for the one combo box that
// shares its section heading with another and for the check boxes.
void ModernApp::apply_accessible_names() {
    const std::pair<QLabel*, QWidget*> labelled[] = {
        {lang_label, lang_menu},      {lbl_source, entry_src},
        {lbl_dest, entry_dest},       {lbl_second_dest, entry_second_dest},
        {lbl_adobe, entry_adobe},     {lbl_compression, combo_compress},
        {lbl_side, entry_side},       {lbl_preview, combo_preview},
        {lbl_workers, entry_workers}, {lbl_ui_rate, entry_ui_rate},
    };
    for (const auto& [label, control] : labelled) {
        label->setBuddy(control);
        control->setAccessibleName(label->text());
    }
    for (QComboBox* combo : {combo_compress, combo_preview})
        name_combo(combo, combo->accessibleName());
    lbl_versions->setBuddy(combo_dngv);
    name_combo(combo_dngv, text("dng_version_name"));
    name_combo(combo_cr, text("cr_version_name"));
    for (QCheckBox* box : {chk_copy_jpg, chk_copy_xmp, chk_copy_dng, chk_copy_other, chk_embed_raw,
                           chk_fast_load, chk_mp, chk_dry, chk_symlink})
        box->setAccessibleName(box->text());
    about_btn->setAccessibleName(text("about"));
    about_btn->setToolTip(text("about"));
}

void ModernApp::show_counter(std::int64_t processed, std::int64_t total) {
    lbl_counter->setText(text("files_counter")
                             .replace(QStringLiteral("{p}"), QString::number(processed))
                             .replace(QStringLiteral("{t}"), QString::number(total)));
}

}  // namespace tessivar::ui
