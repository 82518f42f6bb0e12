#pragma once

#include <string_view>

#include <QString>
#include <QStringList>

#include "ui/results/job_tally.h"

namespace tessivar::ui {

// The notification's text in the interface language; empty for a job that is not announced.
QString job_summary_text(const JobSummary& summary, std::string_view lang);

// Whether both copies of a backup with a second destination are complete; empty for a backup
// without one, and for one that had nothing to write (no files, or a dry run).
QString copies_text(const JobSummary& summary, std::string_view lang);

// The window's own lines after a job's closing status: a verification's verdict and its next
// step, how to check a manifest that was written, or whether both copies of a backup with a
// second destination are complete; none after a backup to one destination.
QStringList closing_lines(const JobSummary& summary, std::string_view lang);

}  // namespace tessivar::ui
