#pragma once

#include <string_view>

#include <QString>
#include <QStringList>

#include "ui/results/job_tally.h"

namespace tessivar::ui {

// Whether the verified backup is whole, in the interface language: the notification's text. With a
// second destination, a line for each destination follows.
QString verify_verdict(const JobSummary& summary, std::string_view lang);
// The same, line by line.
QStringList verdict_lines(const JobSummary& summary, std::string_view lang);

// What the person can do about what a verification found; empty when there is nothing to do.
QString verify_next_step(const JobSummary& summary, std::string_view lang);

}  // namespace tessivar::ui
