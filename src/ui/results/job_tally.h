#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <QString>

#include "engine/events/file_result.h"
#include "engine/events/job_end.h"

namespace tessivar::ui {

// What the engine was asked to do: a backup, a verification of the backup, or its manifest.
enum class JobKind { Backup, Verify, Manifest };

enum class JobEnding { Completed, CompletedWithErrors, Interrupted, LimitReached, Failed };

// One destination of a job that has two, and what a verification found under it.
struct DestinationTally {
    std::string root;  // as the job's rows begin with it
    std::int64_t checked = 0;
    std::int64_t errors = 0;
    std::int64_t missing = 0;
    std::int64_t changed = 0;
    std::int64_t unreadable = 0;
};

// How one job ended, for the desktop notification and the window's closing lines.
struct JobSummary {
    JobKind kind = JobKind::Backup;
    JobEnding ending = JobEnding::Completed;
    std::int64_t files = 0;   // results reported
    std::int64_t total = 0;   // files found, outputs recorded
    std::int64_t errors = 0;  // files in error; outputs found missing, changed or unreadable
    std::int64_t missing = 0;
    std::int64_t changed = 0;
    std::int64_t unreadable = 0;
    JobEnd status = JobEnd::Completed;  // the engine's closing status
    QString note;                       // what the window said when it started the job
    // Both destinations of a job that writes or checks two copies; none otherwise.
    std::vector<DestinationTally> destinations;
};

// Counts what a job reports until its closing status arrives. Every job ends with exactly one
// "status" event (refused ones included), so the count starts over after each.
class JobTally {
public:
    // A job the engine accepted. Jobs run one after another, so the next closing status is the
    // oldest started job's; one that the window did not start counts as a backup. `destinations`:
    // the roots of a job with a second destination (two_destinations).
    void started(JobKind kind, QString note = {}, std::vector<std::string> destinations = {});
    void count(const FileResult& result);
    void progress(std::int64_t processed, std::int64_t total);
    JobSummary finish(JobEnd status);

private:
    struct Started {
        JobKind kind;
        QString note;
        std::vector<std::string> destinations;
    };

    std::deque<Started> started_;
    // What the oldest started job has reported so far.
    JobSummary counted_;
};

}  // namespace tessivar::ui
