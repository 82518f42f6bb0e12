#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/events/job_end.h"
#include "engine/settings/job_settings.h"

struct sqlite3;

namespace tessivar {

// An output as the state file records it, with the time of its last verification.
struct RecordedOutput {
    std::int64_t id = 0;
    std::string path;  // relative to the destination root
    std::int64_t size = 0;
    std::string sha1;
    std::optional<double> verified_at;  // nothing: never verified
    // Which destination holds it: 0 for the first, 1 for the second copy's.
    std::size_t destination = 0;
};

// What one verification found, to be written back to the output's record.
struct VerifyVerdict {
    std::int64_t id = 0;
    std::string sha1;    // the recorded hash the output was compared with
    std::string result;  // "ok", "missing", "changed" or "unreadable"
    double verified_at = 0.0;
};

enum class RecordOrder {
    OldestVerifiedFirst,  // never verified first, then by the time of the last verification
    ByPath,
};

// A connection to a state file that exists already, for its output records. It never creates the
// file nor changes its layout, so a state file of an older version stays as it is. Every failure
// throws StateDBError.
class OutputRecordsDB {
public:
    explicit OutputRecordsDB(const std::string& db_path);
    ~OutputRecordsDB();
    OutputRecordsDB(const OutputRecordsDB&) = delete;
    OutputRecordsDB& operator=(const OutputRecordsDB&) = delete;

    // The outputs recorded below `dest_key` (the resolved destination root); none when the state
    // file predates output records.
    std::vector<RecordedOutput> outputs_in(const std::string& dest_key, RecordOrder order);
    // Writes every verdict in one transaction. A record that a backup has rewritten since it was
    // read (it holds another hash now) keeps its own state.
    void record_verdicts(const std::vector<VerifyVerdict>& verdicts);

private:
    bool has_output_records();
    [[noreturn]] void fail() const;

    sqlite3* conn_ = nullptr;
};

// The output records of the configured destination, or why there is nothing to work on.
struct DestinationRecords {
    std::string dest;      // as configured, a path value
    std::string dest_key;  // resolved, as the records name it
    std::string db_path;
    std::vector<RecordedOutput> outputs;
    // When set, the run cannot go on: the texts of its "log" and "status" events.
    std::optional<std::string> refusal_log;
    JobEnd refusal_status = JobEnd::Failed;
};

// Reads the records of the destination that `settings` name. With `destination_needed`, a
// destination that is missing, or empty while outputs are recorded for it (a drive that is not
// mounted), refuses the run as well.
DestinationRecords read_destination_records(const Settings& settings, RecordOrder order,
                                            bool destination_needed);

// The settings as they name the second copy's destination in place of the first, for reading
// its records.
Settings second_copy_settings(Settings settings);

// Puts the outputs of two destinations in one order, as if one destination held them all.
std::vector<RecordedOutput> merged_outputs(std::vector<RecordedOutput> first,
                                           std::vector<RecordedOutput> second, RecordOrder order);

}  // namespace tessivar
