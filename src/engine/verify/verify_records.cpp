/*
 * Reads the outputs table of an SQLite state file for a verification run and writes the verdicts
 * back to it. read_destination_records runs its checks in a fixed order and returns either the
 * outputs of one destination or a refusal with a log text and a status. It opens an
 * OutputRecordsDB just for that read; record_verdicts works on a connection of the caller's and
 * finds each record by id and hash. For a second copy, second_copy_settings lets the same read
 * serve the other destination, and merged_outputs joins the two lists.
 */
#include "engine/verify/verify_records.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include <sqlite3.h>

#include "engine/fs/file_system.h"
#include "engine/settings/job_settings.h"
#include "engine/state/full_sync.h"
#include "engine/state/state_db.h"
#include "engine/util/paths.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

// Milliseconds to wait for another connection's lock before a call gives up and its failure is
// thrown.
constexpr int LOCK_WAIT_MS = 5000;

// Asks the schema first, because preparing a SELECT on a missing table would fail like a real
// error.
constexpr const char* HAS_OUTPUTS_TABLE =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'outputs'";

// Never verified first; among those, and among equals, in the order they were recorded.
constexpr const char* SELECT_OLDEST_VERIFIED_FIRST =
    "SELECT id, path, size, sha1, verified_at FROM outputs WHERE dest_root = ?1 "
    "ORDER BY verified_at IS NOT NULL, verified_at, id";
// Both SELECTs must list the same columns in the same order, since outputs_in reads them by index.
constexpr const char* SELECT_BY_PATH =
    "SELECT id, path, size, sha1, verified_at FROM outputs WHERE dest_root = ?1 ORDER BY path";

// When the record holds another hash by now, no row matches. The step still ends in SQLITE_DONE,
// so such a verdict is dropped without an error.
constexpr const char* UPDATE_VERDICT =
    "UPDATE outputs SET verified_at = ?1, verify_result = ?2 WHERE id = ?3 AND sha1 IS ?4";

struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A NULL column becomes an empty string. The text is fetched before its byte count, because
// fetching may convert the value and change its length.
std::string column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

// A folder that cannot be listed does not count as empty.
bool folder_is_empty(const std::string& folder) {
    std::vector<FolderEntry> entries;
    return file_system().list_folder(folder, entries) == 0 && entries.empty();
}

bool is_folder(const std::string& path) {
    FileStatus status;
    return file_system().status(path, status, true) == 0 && status.kind == FileKind::folder;
}

}  // namespace

// Without SQLITE_OPEN_CREATE a missing file is an error, not a new database. SQLITE_OPEN_NOMUTEX
// means that two threads must not use this connection at the same time.
OutputRecordsDB::OutputRecordsDB(const std::string& db_path) {
    if (sqlite3_open_v2(db_path.c_str(), &conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // The error is built before the close, because the message belongs to the connection. The
        // close has to happen here, since the destructor does not run when a constructor throws.
        const StateDBError failure(conn_ ? sqlite3_errmsg(conn_) : "out of memory");
        sqlite3_close_v2(conn_);
        conn_ = nullptr;
        throw failure;
    }
    sqlite3_busy_timeout(conn_, LOCK_WAIT_MS);
    ask_for_full_syncs(conn_);
}

OutputRecordsDB::~OutputRecordsDB() {
    sqlite3_close_v2(conn_);
}

// Call it right after the failing call: sqlite3_errmsg describes the latest one on the connection.
void OutputRecordsDB::fail() const {
    throw StateDBError(sqlite3_errmsg(conn_));
}

bool OutputRecordsDB::has_output_records() {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(conn_, HAS_OUTPUTS_TABLE, -1, &raw, nullptr) != SQLITE_OK) fail();
    // Owns the statement from here on, so it is finalized even when fail() throws.
    const Statement stmt(raw);
    const int rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail();
    return rc == SQLITE_ROW;
}

std::vector<RecordedOutput> OutputRecordsDB::outputs_in(const std::string& dest_key,
                                                        RecordOrder order) {
    std::vector<RecordedOutput> outputs;
    if (!has_output_records()) return outputs;
    sqlite3_stmt* raw = nullptr;
    const char* sql = order == RecordOrder::ByPath ? SELECT_BY_PATH : SELECT_OLDEST_VERIFIED_FIRST;
    if (sqlite3_prepare_v2(conn_, sql, -1, &raw, nullptr) != SQLITE_OK) fail();
    const Statement stmt(raw);
    // SQLITE_STATIC makes SQLite keep the pointer without a copy; dest_key outlives the statement.
    // Parameters count from 1, result columns from 0.
    sqlite3_bind_text(raw, 1, dest_key.data(), static_cast<int>(dest_key.size()), SQLITE_STATIC);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        RecordedOutput output;
        output.id = sqlite3_column_int64(raw, 0);
        output.path = column_text(raw, 1);
        output.size = sqlite3_column_int64(raw, 2);
        output.sha1 = column_text(raw, 3);
        // sqlite3_column_double gives 0.0 for NULL, which would turn "never verified" into a
        // verification at time zero.
        if (sqlite3_column_type(raw, 4) != SQLITE_NULL)
            output.verified_at = sqlite3_column_double(raw, 4);
        outputs.push_back(std::move(output));
    }
    // The loop also ends on an error; throwing here keeps a partial list from passing as complete.
    if (rc != SQLITE_DONE) fail();
    return outputs;
}

void OutputRecordsDB::record_verdicts(const std::vector<VerifyVerdict>& verdicts) {
    if (verdicts.empty()) return;
    // IMMEDIATE takes the write lock up front, so the busy wait covers it.
    if (sqlite3_exec(conn_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    try {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(conn_, UPDATE_VERDICT, -1, &raw, nullptr) != SQLITE_OK) fail();
        const Statement stmt(raw);
        for (const VerifyVerdict& verdict : verdicts) {
            sqlite3_bind_double(raw, 1, verdict.verified_at);
            sqlite3_bind_text(raw, 2, verdict.result.data(),
                              static_cast<int>(verdict.result.size()), SQLITE_STATIC);
            sqlite3_bind_int64(raw, 3, verdict.id);
            sqlite3_bind_text(raw, 4, verdict.sha1.data(), static_cast<int>(verdict.sha1.size()),
                              SQLITE_STATIC);
            if (sqlite3_step(raw) != SQLITE_DONE) fail();
            // A stepped statement must be reset before it takes new bindings. All four are set
            // again in each round.
            sqlite3_reset(raw);
        }
        if (sqlite3_exec(conn_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    } catch (...) {
        // Its result is ignored: SQLite may have rolled back already, and the first error is the
        // one to report.
        sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

DestinationRecords read_destination_records(const Settings& settings, RecordOrder order,
                                            bool destination_needed) {
    DestinationRecords records;
    records.dest = settings.dest;
    records.db_path = settings.db_path;
    // Returns a copy of the records as filled so far, so a refusal before the folder is resolved
    // has an empty dest_key.
    auto refuse = [&records](std::string log, JobEnd status) {
        records.refusal_log = std::move(log);
        records.refusal_status = status;
        return records;
    };
    if (settings.dest.empty())
        return refuse("Cartella destinazione non valida", JobEnd::DestinationInvalid);
    if (destination_needed && !is_folder(settings.dest)) {
        return refuse("Cartella destinazione non trovata: " + settings.dest,
                      JobEnd::DestinationInvalid);
    }
    const std::string run_a_backup = ": esegui prima un backup per registrarli.";
    FileStatus db_status;
    if (file_system().status(settings.db_path, db_status, true) != 0) {
        return refuse("Nessun output registrato: file di stato non trovato (" + settings.db_path +
                          ")" + run_a_backup,
                      JobEnd::NothingRecorded);
    }
    records.dest_key = resolved_folder(settings.dest);
    try {
        // The temporary connection closes at the end of this statement, so none stays open while
        // the caller works through the outputs.
        records.outputs = OutputRecordsDB(settings.db_path).outputs_in(records.dest_key, order);
    } catch (const StateDBError& failure) {
        return refuse("Errore file di stato " + settings.db_path + ": " + failure.what(),
                      JobEnd::Failed);
    }
    // Tested before the empty folder, which is suspicious only when outputs are recorded for it.
    if (records.outputs.empty()) {
        return refuse("Nessun output registrato per " + settings.dest + " in " + settings.db_path +
                          run_a_backup,
                      JobEnd::NothingRecorded);
    }
    // A mount point whose drive is not mounted: one clear refusal, not a "missing" per output.
    if (destination_needed && folder_is_empty(settings.dest)) {
        return refuse("Cartella destinazione vuota, ma " + std::to_string(records.outputs.size()) +
                          " output registrati: il disco è montato? " + settings.dest,
                      JobEnd::DestinationInvalid);
    }
    return records;
}

// Works on its own copy. Without a second destination, dest ends up empty and
// read_destination_records refuses with DestinationInvalid.
Settings second_copy_settings(Settings settings) {
    settings.dest = std::move(settings.second_dest);
    settings.second_dest.clear();
    return settings;
}

std::vector<RecordedOutput> merged_outputs(std::vector<RecordedOutput> first,
                                           std::vector<RecordedOutput> second, RecordOrder order) {
    for (RecordedOutput& output : second)
        output.destination = 1;
    first.insert(first.end(), std::make_move_iterator(second.begin()),
                 std::make_move_iterator(second.end()));
    // By path, the second list simply follows the first, each in the order it came in.
    if (order == RecordOrder::ByPath) return first;
    // Never verified first, then the longest ago; each destination's own order among equals.
    std::stable_sort(first.begin(), first.end(),
                     [](const RecordedOutput& a, const RecordedOutput& b) {
                         if (a.verified_at.has_value() != b.verified_at.has_value())
                             return !a.verified_at.has_value();
                         // Both times are set or both are absent here, so two unverified outputs
                         // compare as equal. Times {none, 10} and {none, 5} merge to none (first),
                         // none (second), 5, 10.
                         return a.verified_at.value_or(0.0) < b.verified_at.value_or(0.0);
                     });
    return first;
}

}  // namespace tessivar
