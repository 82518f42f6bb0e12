/*
 * Turns each batch of events into lines on standard output, while counting the outcome and driving
 * the progress bar on standard error.
 */
#include "cli/event_printer.h"

#include "cli/console.h"
#include "cli/event_format.h"
#include "cli/quiet_filter.h"

namespace tessivar::cli {

EventPrinter::EventPrinter(bool json, bool quiet)
    : json_(json),
      quiet_(quiet),
      out_(STDOUT_FD),
      progress_(STDERR_FD),
      stdout_shares_terminal_(is_terminal(STDOUT_FD)) {}

void EventPrinter::show(const std::vector<EngineEvent>& batch) {
    for (const EngineEvent& event : batch) {
        // Counted before any filtering, so the exit status does not depend on what is printed.
        outcome_.note(event);
        if (quiet_) {
            if (!shown_when_quiet(event)) continue;
        } else if (event.kind == EventKind::Progress) {
            progress_.update(event.processed, event.total);
        }
        if (json_) {
            out_.add_line(json_line(event));
        } else if (auto line = text_line(event)) {
            out_.add_line(*line);
        }
    }
    // Tested before the flush, which empties the sink; lines must not land on the bar's row.
    if (!out_.empty() && stdout_shares_terminal_) progress_.clear();
    out_.flush();
    progress_.redraw_if_due();
}

}  // namespace tessivar::cli
