/*
 * Keeps the periodic work going: _periodic_flush flushes, then starts its timer again with the
 * period read afresh from the entry, so an edited rate applies from the next round.
 */
#include <QLineEdit>

#include "ui/entry_numbers.h"
#include "ui/modern_app.h"

namespace tessivar::ui {

void ModernApp::_poll_event_queue() {
    poll_timer_.start(200);
}

void ModernApp::_flush_tree_buffer() {}

void ModernApp::_schedule_tree_flush() {
    flush_timer_.start(refresh_period_ms(entry_ui_rate->text()));
}

void ModernApp::_periodic_flush() {
    _flush_tree_buffer();
    _schedule_tree_flush();
}

void ModernApp::_on_tree_double_click() {}

double ModernApp::progress_fraction() const {
    return 0.0;
}

}  // namespace tessivar::ui
