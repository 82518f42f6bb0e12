#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

#include "engine/events/file_result.h"
#include "engine/events/job_end.h"

namespace tessivar::ui {

enum class JobEnding { Completed, CompletedWithErrors, Interrupted, Failed };

// How one job ended, for the desktop notification.
struct JobSummary {
    JobEnding ending = JobEnding::Completed;
    std::int64_t files = 0;  // results reported
    std::int64_t total = 0;  // files found
    std::int64_t errors = 0;
    JobEnd status = JobEnd::Completed;  // the engine's closing status
};

// Counts what a job reports until its closing status arrives. Every job ends with exactly one
// "status" event (refused ones included), so the count starts over after each.
class JobTally {
public:
    void count(const FileResult& result);
    void progress(std::int64_t processed, std::int64_t total);
    JobSummary finish(JobEnd status);

private:
    std::int64_t files_ = 0;
    std::int64_t total_ = 0;
    std::int64_t errors_ = 0;
};

// The notification's text in the interface language.
QString job_summary_text(const JobSummary& summary, std::string_view lang);

}  // namespace tessivar::ui
