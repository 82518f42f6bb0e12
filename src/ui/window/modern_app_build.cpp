/*
 * Builds the main window's widgets once and lays them out: a header above, the scrolling control
 * panel at the left, progress, results and log at the right. Small helpers create named controls
 * and wrap them in grid cells whose gaps depend on the row number, so a control's row decides its
 * spacing too. Control values come from engine->config and the header's language from lang, so
 * both must be set before _build_ui runs. The panel's labels, check boxes and buttons get no
 * caption here. Qt parents own the widgets; the window's members are plain pointers to them.
 */
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/panel/config_values.h"
#include "ui/panel/scrollable_controls_left.h"
#include "ui/panel/verify_controls.h"
#include "ui/results/results_model.h"
#include "ui/results/results_view.h"
#include "ui/text/app_constants.h"
#include "ui/text/fonts.h"
#include "ui/text/lang.h"
#include "ui/text/theme.h"
#include "ui/window/modern_app.h"

namespace tessivar::ui {

namespace {

// Same order as setContentsMargins, so {12, 0, 0, 0} indents the counter by 12 at the left and
// adds no other margin.
struct Padding {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The grid's vertical gaps (above, below) by row; rows not listed have none. A field that shares
// its label's row takes the field's gaps. Tight enough for the whole panel, the commands included,
// to fit the window at its designed size.
std::pair<int, int> row_gaps(int row) {
    // The grid's own vertical spacing is 0, so neighbouring gaps simply add up: row 2 has 2 below
    // and row 3 none, which puts a field 2 under its label, while row 16's 4 below and row 17's 2
    // above make 6.
    switch (row) {
        case 0:
            return {8, 2};
        case 2:
        case 6:
            return {6, 2};
        case 4:
            // The second copy stays close to the destination it repeats.
            return {2, 2};
        case 8:
            return {10, 2};
        case 12:
        case 18:
            return {0, 6};
        case 16:
            return {2, 4};
        case 17:
        case 19:
        case 20:
            return {2, 6};
        case 21:
            return {0, 8};
        case 22:
            return {2, 8};
        case 23:
            return {4, 6};
        // The last command row keeps the 2 above of the rows in the default branch but has 6
        // below, as the end of the panel.
        case 28:
            return {2, 6};
        default:
            // Five rows of commands, close together.
            return row >= 24 && row <= 27 ? std::pair{2, 2} : std::pair{0, 0};
    }
}

// How a control sits in its grid cell: side margins and alignment (none = stretched).
struct Placement {
    int left;
    int right;
    // Compared as a whole in place(): exactly Qt::AlignLeft takes the branch with a spacer, and an
    // empty value lets the widget fill its cell.
    Qt::Alignment alignment;
};

constexpr Placement LEFT_COLUMN{8, 8, Qt::AlignLeft};
constexpr Placement CHOOSER{6, 6, Qt::AlignHCenter};
constexpr Placement RIGHT_COLUMN{6, 10, Qt::AlignLeft};
constexpr Placement SEPARATOR{8, 8, {}};
constexpr Placement COMMAND{0, 0, {}};

// Adds an empty cell, one row high and `span` columns wide, and returns it for the caller to fill.
// The new layout has no parent until addLayout hands it to the grid, which then owns it. Two calls
// for the same row get the same vertical gaps, so controls that share a row line up.
QHBoxLayout* cell_at(QGridLayout* grid, int row, int column, int span, Placement how) {
    const auto [above, below] = row_gaps(row);
    auto* cell = new QHBoxLayout();
    cell->setContentsMargins(how.left, above, how.right, below);
    cell->setSpacing(0);
    grid->addLayout(cell, row, column, 1, span);
    return cell;
}

void place(QGridLayout* grid, QWidget* widget, int row, int column, int span, Placement how) {
    QHBoxLayout* cell = cell_at(grid, row, column, span, how);
    if (how.alignment == Qt::AlignLeft) {
        // Left-aligned, yet able to give up width when the column is narrower than requested.
        cell->addWidget(widget, 1);
        // The spacer has stretch 0 against the widget's 1, so it takes only the width the widget
        // cannot use: an entry capped at 300 in a space of 340 leaves 40 at its right.
        cell->addStretch(0);
    } else {
        // A chooser button is centred at its own width; the separator and the commands pass an
        // empty alignment and are stretched across the cell.
        cell->addWidget(widget, 0, how.alignment);
    }
}

// A short field on its label's row, at the panel's right edge: the whole panel then fits the
// window at its designed size, Start and the other commands included.
void place_beside_label(QGridLayout* grid, QLabel* label, QWidget* field, int row) {
    QHBoxLayout* cell = cell_at(grid, row, 0, 2, LEFT_COLUMN);
    // Keeps label and field 8 apart even when the stretch between them has shrunk to nothing.
    cell->setSpacing(8);
    cell->addWidget(label, 0, Qt::AlignVCenter);
    cell->addStretch(1);
    cell->addWidget(field, 0, Qt::AlignVCenter);
}

// Two controls side by side across both columns, each taking half.
void place_pair(QGridLayout* grid, QWidget* first, QWidget* second, int row, Placement how) {
    QHBoxLayout* cell = cell_at(grid, row, 0, 2, how);
    // The left margin tells commands from check boxes: Pause and Stop, placed with COMMAND's 0,
    // stand 6 apart, while a pair placed with LEFT_COLUMN's 8 stands 8 apart.
    cell->setSpacing(how.left == 0 ? 6 : 8);
    cell->addWidget(first, 1);
    cell->addWidget(second, 1);
}

// A layout cell around one widget with margins, for the right-hand column.
QHBoxLayout* padded(QWidget* widget, Padding padding, Qt::Alignment alignment = {}) {
    // Returned without a parent: the caller must add it to a layout, which then owns it.
    auto* cell = new QHBoxLayout();
    cell->setContentsMargins(padding.left, padding.top, padding.right, padding.bottom);
    cell->addWidget(widget, 0, alignment);
    return cell;
}

QFont panel_font(bool bold = false) {
    return window_font(FONT_SIZE, bold);
}

// Returns the pointer with its own type, so that a widget can be created, named and assigned in
// one expression. The object name is what findChild and style sheet selectors match, so renaming
// one can break a lookup elsewhere.
template <typename Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* panel_label(QWidget* parent, const char* name, bool bold = false) {
    auto* label = named(new QLabel(parent), name);
    label->setFont(panel_font(bold));
    return label;
}

// `width` is an upper limit, not a fixed size; the short number fields are pinned to it later, in
// build_control_panel.
QLineEdit* entry(QWidget* parent, const char* name, const QString& value, int width) {
    auto* line = named(new QLineEdit(value, parent), name);
    // The requested width, shrinking when the panel's first column is narrower.
    line->setMaximumWidth(width);
    // The usual minimum is 80, as for an entry of 300; a requested width below 80 becomes the
    // minimum itself, so that the minimum never exceeds the maximum.
    line->setMinimumWidth(std::min(width, 80));
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

// Editable: a picked choice fills the field, typed text is kept as typed (no completion, no
// insertion into the list), and a value that is none of the choices shows unchanged.
QComboBox* editable_combo(QWidget* parent, const char* name, const QStringList& choices,
                          const QString& value, int width) {
    auto* combo = named(new QComboBox(parent), name);
    // Must come before the completer and the text: only an editable box has a line edit to take
    // them, and setCurrentText on a fixed list would ignore a value that is not in it.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->addItems(choices);
    // Set after the choices, because filling an empty box selects its first item and would replace
    // the text.
    combo->setCurrentText(value);
    combo->setFixedWidth(width);
    return combo;
}

QCheckBox* check(QWidget* parent, const char* name, bool checked) {
    auto* box = named(new QCheckBox(parent), name);
    box->setChecked(checked);
    return box;
}

QPushButton* button(QWidget* parent, const char* name) {
    return named(new QPushButton(parent), name);
}

}  // namespace

// Runs once, from the constructor, before the timers start, so that the handlers they call find
// the widgets in place.
void ModernApp::_build_ui() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_header());

    auto* body = named(new QWidget(central), "body");
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(24);
    left_panel = named(new ScrollableControlsLeft(body, CONTROL_PANEL_WIDTH, 780), "left_panel");
    // Needs left_panel to exist, since it fills that panel's inner container.
    build_control_panel();
    row->addWidget(left_panel);
    // Only the right-hand area has a stretch factor, so it takes the width gained when the window
    // grows.
    row->addWidget(build_right_area(), 1);
    column->addWidget(body, 1);
    setCentralWidget(central);
}

QWidget* ModernApp::build_header() {
    header = named(new QFrame(this), "header");
    // Without this flag the background role set next would not be painted; the role takes its
    // colour from the palette, not from a fixed value.
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::AlternateBase);
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(10);

    lbl_title = named(new QLabel(QString::fromUtf8(APP_TITLE), header), "lbl_title");
    lbl_title->setFont(window_font(14, true));

    theme_btn = button(header, "theme_btn");
    theme_btn->setText(QStringLiteral("Dark / Light"));
    theme_btn->setStyleSheet(accent_button_style());
    connect(theme_btn, &QPushButton::clicked, this, &ModernApp::_toggle_theme);

    lang_menu = named(new QComboBox(header), "lang_menu");
    lang_menu->addItems({QStringLiteral("IT"), QStringLiteral("EN")});
    // Any language but "en" shows as IT, the same fallback as in read_interface_language.
    lang_menu->setCurrentText(QString::fromStdString(lang == "en" ? "EN" : "IT"));
    // textActivated is emitted when the person picks an entry, not when code sets the text, so the
    // call above does not count as a change of language.
    connect(lang_menu, &QComboBox::textActivated, this, &ModernApp::_on_lang_change);

    lang_label = named(new QLabel(header), "lang_label");
    lang_label->setFont(window_font(10));
    lang_label->setText(text("language_label"));

    about_btn = button(header, "about_btn");
    about_btn->setText(QStringLiteral("?"));
    // The hinted height used as width makes the button square.
    about_btn->setFixedWidth(about_btn->sizeHint().height());
    connect(about_btn, &QPushButton::clicked, this, &ModernApp::_on_about);

    bar->addWidget(lbl_title);
    // Pushes everything after the title to the right edge.
    bar->addStretch(1);
    bar->addWidget(lang_menu);
    bar->addWidget(lang_label);
    bar->addWidget(theme_btn);
    bar->addWidget(about_btn);
    return header;
}

// Works in three passes: creates the controls with their configured values, places them in the
// grid, then connects the buttons. Qt's default Tab order follows creation, so moving a line in
// the first pass also changes the way the keyboard walks through the panel.
void ModernApp::build_control_panel() {
    QWidget* inner = left_panel->inner_container;
    // Values are copied into the controls once. No change signal is connected here, so an edit
    // stays in its widget until something reads it.
    const ConfigRecord& cfg = engine->config;
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // Spare width goes to the first column; the second stays as wide as its contents need.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);

    lbl_source = panel_label(inner, "lbl_source");
    entry_src = entry(inner, "entry_src", entry_text(cfg, setting::SOURCE), 300);
    entry_src->setFont(panel_font());
    btn_src = button(inner, "btn_src");
    btn_src->setFixedWidth(90);
    lbl_dest = panel_label(inner, "lbl_dest");
    entry_dest = entry(inner, "entry_dest", entry_text(cfg, setting::DEST), 300);
    entry_dest->setFont(panel_font());
    btn_dest = button(inner, "btn_dest");
    btn_dest->setFixedWidth(90);
    lbl_second_dest = panel_label(inner, "lbl_second_dest");
    entry_second_dest =
        entry(inner, "entry_second_dest", entry_text(cfg, setting::SECOND_DEST), 300);
    entry_second_dest->setFont(panel_font());
    btn_second_dest = button(inner, "btn_second_dest");
    btn_second_dest->setFixedWidth(90);
    lbl_adobe = panel_label(inner, "lbl_adobe");
    entry_adobe = entry(inner, "entry_adobe", entry_text(cfg, setting::ADOBE), 300);
    entry_adobe->setFont(panel_font());
    btn_adobe = button(inner, "btn_adobe");
    btn_adobe->setFixedWidth(90);

    lbl_copy_options = panel_label(inner, "lbl_copy_options", true);
    chk_copy_jpg = check(inner, "chk_copy_jpg", check_state(cfg, setting::COPY_JPG_ONLY));
    chk_copy_xmp = check(inner, "chk_copy_xmp", check_state(cfg, setting::COPY_XMP_ACR));
    chk_copy_dng = check(inner, "chk_copy_dng", check_state(cfg, setting::COPY_DNG));
    chk_copy_other = check(inner, "chk_copy_other", check_state(cfg, setting::COPY_OTHER_MEDIA));

    lbl_compression = panel_label(inner, "lbl_compression", true);
    combo_compress = editable_combo(inner, "combo_compress", {"lossless", "lossy"},
                                    entry_text(cfg, setting::COMPRESS_TYPE), 200);
    chk_embed_raw = check(inner, "chk_embed_raw", check_state(cfg, setting::EMBED_RAW));

    lbl_versions = panel_label(inner, "lbl_versions", true);
    combo_dngv =
        editable_combo(inner, "combo_dngv", {"1.1", "1.3", "1.4", "1.5", "1.6", "1.7", "1.7.1"},
                       entry_text(cfg, setting::DNG_VERSION), 150);
    combo_cr = editable_combo(inner, "combo_cr", {"7.1", "11.2", "12.4", "13.2", "14.0", "15.3"},
                              entry_text(cfg, setting::CR_VERSION), 150);

    lbl_side = panel_label(inner, "lbl_side");
    entry_side = entry(inner, "entry_side", entry_text(cfg, setting::SIDE_LIMIT), 120);
    chk_fast_load = check(inner, "chk_fast_load", check_state(cfg, setting::FAST_LOAD));
    chk_mp = check(inner, "chk_mp", check_state(cfg, setting::MP));
    lbl_preview = panel_label(inner, "lbl_preview");
    combo_preview = editable_combo(inner, "combo_preview", {"p0", "p1", "p2"},
                                   entry_text(cfg, setting::PREVIEW), 120);
    lbl_workers = panel_label(inner, "lbl_workers");
    entry_workers = entry(inner, "entry_workers", entry_text(cfg, setting::WORKERS), 100);
    chk_dry = check(inner, "chk_dry", check_state(cfg, setting::DRY_RUN));
    chk_symlink = check(inner, "chk_symlink", check_state(cfg, setting::FOLLOW_SYMLINKS));
    lbl_ui_rate = panel_label(inner, "lbl_ui_rate");
    entry_ui_rate =
        entry(inner, "entry_ui_rate", real_entry_text(cfg, setting::UI_REFRESH_RATE), 100);

    // A local pointer is enough: `inner` owns the line and nothing refers to it after the build.
    auto* separator = named(new QFrame(inner), "separator");
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    btn_start = button(inner, "btn_start");
    btn_start->setStyleSheet(accent_button_style());
    btn_pause = button(inner, "btn_pause");
    btn_stop = button(inner, "btn_stop");
    btn_resume = button(inner, "btn_resume");
    btn_savecfg = button(inner, "btn_savecfg");
    btn_openlog = button(inner, "btn_openlog");
    verify_controls = named(new VerifyControls(inner), "verify_controls");
    btn_manifest = button(inner, "btn_manifest");

    // The numbers are row, column and column span. The rows must agree with row_gaps: a control
    // inserted in the middle shifts the rows after it, and the switch there has to be shifted with
    // them.
    place(grid, lbl_source, 0, 0, 1, LEFT_COLUMN);
    place(grid, entry_src, 1, 0, 1, LEFT_COLUMN);
    place(grid, btn_src, 1, 1, 1, CHOOSER);
    place(grid, lbl_dest, 2, 0, 1, LEFT_COLUMN);
    place(grid, entry_dest, 3, 0, 1, LEFT_COLUMN);
    place(grid, btn_dest, 3, 1, 1, CHOOSER);
    place(grid, lbl_second_dest, 4, 0, 2, LEFT_COLUMN);
    place(grid, entry_second_dest, 5, 0, 1, LEFT_COLUMN);
    place(grid, btn_second_dest, 5, 1, 1, CHOOSER);
    place(grid, lbl_adobe, 6, 0, 2, LEFT_COLUMN);
    place(grid, entry_adobe, 7, 0, 1, LEFT_COLUMN);
    place(grid, btn_adobe, 7, 1, 1, CHOOSER);
    place(grid, lbl_copy_options, 8, 0, 2, LEFT_COLUMN);
    place(grid, chk_copy_jpg, 9, 0, 2, LEFT_COLUMN);
    place(grid, chk_copy_xmp, 10, 0, 2, LEFT_COLUMN);
    place(grid, chk_copy_dng, 11, 0, 2, LEFT_COLUMN);
    place(grid, chk_copy_other, 12, 0, 2, LEFT_COLUMN);
    place(grid, lbl_compression, 13, 0, 2, LEFT_COLUMN);
    place(grid, combo_compress, 14, 0, 1, LEFT_COLUMN);
    place(grid, chk_embed_raw, 14, 1, 1, RIGHT_COLUMN);
    place(grid, lbl_versions, 15, 0, 2, LEFT_COLUMN);
    place(grid, combo_dngv, 16, 0, 1, LEFT_COLUMN);
    // This box's fixed 150 and its margins of 6 and 10 make the second column at least 166 wide,
    // which the path entries in the first column have to give up.
    place(grid, combo_cr, 16, 1, 1, RIGHT_COLUMN);
    // Reads back the limit that entry() set, 120 for entry_side and 100 for the other two, and
    // makes it the exact width, so that the stretch in place_beside_label cannot squeeze the
    // fields. The preview box is not listed because editable_combo has already fixed its width.
    for (QLineEdit* short_entry : {entry_side, entry_workers, entry_ui_rate})
        short_entry->setFixedWidth(short_entry->maximumWidth());
    place_beside_label(grid, lbl_side, entry_side, 17);
    place_pair(grid, chk_fast_load, chk_mp, 18, LEFT_COLUMN);
    place_beside_label(grid, lbl_preview, combo_preview, 19);
    place_beside_label(grid, lbl_workers, entry_workers, 20);
    place_pair(grid, chk_dry, chk_symlink, 21, LEFT_COLUMN);
    place_beside_label(grid, lbl_ui_rate, entry_ui_rate, 22);
    place(grid, separator, 23, 0, 2, SEPARATOR);
    place(grid, btn_start, 24, 0, 2, COMMAND);
    place_pair(grid, btn_pause, btn_stop, 25, COMMAND);
    place_pair(grid, btn_resume, btn_savecfg, 26, COMMAND);
    place(grid, verify_controls, 27, 0, 2, COMMAND);
    place_pair(grid, btn_openlog, btn_manifest, 28, COMMAND);

    connect(btn_src, &QPushButton::clicked, this, &ModernApp::_choose_src);
    connect(btn_dest, &QPushButton::clicked, this, &ModernApp::_choose_dest);
    connect(btn_second_dest, &QPushButton::clicked, this, &ModernApp::_choose_second_dest);
    connect(btn_adobe, &QPushButton::clicked, this, &ModernApp::_choose_adobe);
    connect(btn_start, &QPushButton::clicked, this, &ModernApp::_on_start);
    connect(btn_pause, &QPushButton::clicked, this, &ModernApp::_on_pause);
    connect(btn_stop, &QPushButton::clicked, this, &ModernApp::_on_stop);
    connect(btn_resume, &QPushButton::clicked, this, &ModernApp::_on_resume);
    connect(btn_savecfg, &QPushButton::clicked, this, &ModernApp::_on_save_config);
    connect(btn_openlog, &QPushButton::clicked, this, &ModernApp::_on_open_log);
    // The button lives inside the composite widget, but its command belongs to the window like the
    // others.
    connect(verify_controls->btn_verify, &QPushButton::clicked, this, &ModernApp::_on_verify);
    connect(btn_manifest, &QPushButton::clicked, this, &ModernApp::_on_export_manifest);
}

QWidget* ModernApp::build_right_area() {
    right_frame = named(new QWidget(this), "right_frame");
    auto* column = new QVBoxLayout(right_frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    progress = named(new QProgressBar(right_frame), "progress");
    // A thousand steps let the bar move by a tenth of a percent; half done is 500.
    progress->setRange(0, 1000);
    progress->setValue(0);
    progress->setTextVisible(false);
    progress->setFixedHeight(12);

    lbl_counter = named(new QLabel(right_frame), "lbl_counter");
    show_counter(0, 0);

    results = new ResultsModel(this);
    tree = named(new ResultsView(results, right_frame), "tree");
    // Mouse events in a scrolling view go to its viewport, and the heading has a viewport of its
    // own. Both need the filter, or eventFilter would miss double-clicks on one of them.
    tree->viewport()->installEventFilter(this);
    tree->header()->viewport()->installEventFilter(this);

    log_text = named(new LogPane(right_frame), "log_text");
    log_text->setFont(window_font(10));
    // The pane receives a function instead of a text, so each call works out the notice from the
    // window's state at that moment.
    log_text->set_notice([this] { return log_notice(); });
    log_text->setFixedHeight(180);

    column->addLayout(padded(progress, {10, 6, 10, 8}));
    column->addLayout(padded(lbl_counter, {12, 0, 0, 0}, Qt::AlignLeft));
    // Only the table has a stretch factor, so it takes the spare height while the bar stays at 12
    // and the log at 180. Its 6 below and the log's 6 above leave 12 between them.
    column->addLayout(padded(tree, {10, 8, 10, 6}), 1);
    column->addLayout(padded(log_text, {10, 6, 10, 10}));
    return right_frame;
}

}  // namespace tessivar::ui
