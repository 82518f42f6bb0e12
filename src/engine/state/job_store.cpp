#include "engine/state/job_store.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/util/engine_logger.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

constexpr auto GROUP_INTERVAL = std::chrono::milliseconds(250);
constexpr std::size_t GROUP_ROWS = 2000;
// How long the end of a job keeps trying to save rows that failed to commit.
constexpr auto FINISH_PATIENCE = std::chrono::seconds(30);

}  // namespace

JobStore::JobStore(std::string db_path, std::string dest_root, std::string dest_key,
                   std::string second_root, std::string second_key)
    : db_path_(std::move(db_path)),
      dest_root_(std::move(dest_root)),
      dest_key_(std::move(dest_key)),
      second_root_(std::move(second_root)),
      second_key_(std::move(second_key)) {
    writer_db_ = std::make_unique<StateDB>(db_path_);
}

JobStore::~JobStore() {
    finish();
}

std::unique_ptr<StateDB> JobStore::acquire_reader() {
    {
        std::lock_guard lock(readers_mutex_);
        if (!idle_readers_.empty()) {
            auto reader = std::move(idle_readers_.back());
            idle_readers_.pop_back();
            return reader;
        }
    }
    return std::make_unique<StateDB>(db_path_);
}

void JobStore::release_reader(std::unique_ptr<StateDB> reader) {
    std::lock_guard lock(readers_mutex_);
    idle_readers_.push_back(std::move(reader));
}

namespace {

std::uint64_t key_hash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

// Independent of the map's own hash, so that two keys must collide in both to be confused.
std::uint64_t key_check(std::string_view key) {
    return output_path_check(key);
}

}  // namespace

void JobStore::preload(const std::string& key_prefix) try {
    done_rows_.clear();
    preloaded_outputs_ = 0;
    // The outputs are read on a second connection while this one reads the rows, each scan
    // taking a processor: at a million files each takes seconds.
    struct ReadOutput {
        std::uint64_t hash;
        std::uint64_t check;
        OutputPlace place;
        bool second;
    };
    std::vector<ReadOutput> outputs;
    auto outputs_reader = acquire_reader();
    auto read_outputs = std::async(std::launch::async, [&] {
        outputs_reader->for_each_output_in(
            dest_key_, second_key_.empty() ? dest_key_ : second_key_,
            [&](std::string_view key, const OutputPlace& place, bool second) {
                outputs.push_back({key_hash(key), key_check(key), place, second});
            });
    });
    std::exception_ptr rows_failure;
    try {
        auto reader = acquire_reader();
        reader->for_each_done_under(
            key_prefix, [this](std::string_view key, double mtime, std::int64_t size) {
                DoneRow row{key_check(key), mtime, size, false, false, false, {}, {}};
                auto [slot, inserted] = done_rows_.emplace(key_hash(key), row);
                if (!inserted && slot->second.check != row.check) slot->second.ambiguous = true;
            });
        release_reader(std::move(reader));
    } catch (...) {
        rows_failure = std::current_exception();
    }
    read_outputs.get();  // waits, and throws what the outputs' scan threw
    release_reader(std::move(outputs_reader));
    if (rows_failure) std::rethrow_exception(rows_failure);
    for (const ReadOutput& output : outputs) {
        auto found = done_rows_.find(output.hash);
        if (found == done_rows_.end() || found->second.check != output.check) continue;
        if (output.second) {
            found->second.has_second_output = true;
            found->second.second_output = output.place;
        } else {
            found->second.has_output = true;
            found->second.output = output.place;
            ++preloaded_outputs_;
        }
    }
    preload_prefix_ = key_prefix;
} catch (const StateDBError&) {
    // Without the preload every look-up asks the database, and fails there per file if it must.
    done_rows_.clear();
    preload_prefix_.clear();
    preloaded_outputs_ = 0;
}

std::optional<StateRow> JobStore::lookup(const std::string& key, const std::string& output_path) {
    if (!preload_prefix_.empty() && key.compare(0, preload_prefix_.size(), preload_prefix_) == 0) {
        auto found = done_rows_.find(key_hash(key));
        if (found == done_rows_.end()) return std::nullopt;
        const DoneRow& row = found->second;
        if (!row.ambiguous) {
            if (row.check != key_check(key)) return std::nullopt;
            StateRow state{row.mtime, row.size, "", "done", std::nullopt, std::nullopt};
            const std::uint64_t path_check = output_path_check(output_path);
            if (row.has_output && row.output.path_check == path_check) state.output = row.output;
            if (row.has_second_output && row.second_output.path_check == path_check)
                state.second_output = row.second_output;
            return state;
        }
    }
    return lookup_in_database(key, output_path);
}

bool JobStore::preloaded_output(const std::string& key, const std::string& output_path) const {
    if (preload_prefix_.empty() || key.compare(0, preload_prefix_.size(), preload_prefix_) != 0)
        return false;
    const auto found = done_rows_.find(key_hash(key));
    if (found == done_rows_.end()) return false;
    const DoneRow& row = found->second;
    return !row.ambiguous && row.check == key_check(key) && row.has_output &&
           row.output.path_check == output_path_check(output_path);
}

std::optional<StateRow> JobStore::lookup_in_database(const std::string& key,
                                                     const std::string& output_path) {
    auto reader = acquire_reader();
    // a failing reader is dropped, and closes itself
    auto row = reader->get(key);
    std::optional<OutputRecord> output;
    std::optional<OutputRecord> second_output;
    if (row) output = reader->get_output(dest_key_, output_path);
    if (row && !second_key_.empty()) second_output = reader->get_output(second_key_, output_path);
    release_reader(std::move(reader));
    const auto place_of = [&](const std::optional<OutputRecord>& recorded) {
        std::optional<OutputPlace> place;
        if (recorded && recorded->src == key && !recorded->found_bad()) {
            place = OutputPlace{output_path_check(output_path), recorded->source_mtime,
                                recorded->source_size, recorded->size, recorded->mtime_ns};
        }
        return place;
    };
    if (row) {
        row->output = place_of(output);
        row->second_output = place_of(second_output);
    }
    return row;
}

std::optional<OutputRecord> JobStore::output_at(const std::string& output_path) {
    auto reader = acquire_reader();
    auto output = reader->get_output(dest_key_, output_path);
    release_reader(std::move(reader));
    return output;
}

std::optional<OutputRecord> JobStore::second_output_at(const std::string& output_path) {
    if (second_key_.empty()) return std::nullopt;
    auto reader = acquire_reader();
    auto output = reader->get_output(second_key_, output_path);
    release_reader(std::move(reader));
    return output;
}

void JobStore::record(StateRecord row, bool wrote_output) {
    std::unique_lock lock(queue_mutex_);
    if (writer_done_) {
        // The writer has ended: write this late row on its own.
        std::vector<StateRecord> rows{std::move(row)};
        if (!commit_group(rows, wrote_output)) ++unsaved_rows_;
        return;
    }
    queued_.push_back(std::move(row));
    queued_needs_sync_ = queued_needs_sync_ || wrote_output;
    // The writer starts with the first row: a run with nothing to record starts no thread for it.
    if (!writer_.joinable()) writer_ = std::thread([this] { writer_loop(); });
    if (queued_.size() >= GROUP_ROWS) queue_ready_.notify_one();
}

void JobStore::writer_loop() {
    // Rows of a group that failed to commit (a database locked past the wait, a full disk) stay
    // here and go first into the next group, until they are saved or the job has waited long
    // enough at its end.
    std::vector<StateRecord> pending;
    bool pending_sync = false;
    std::unique_lock lock(queue_mutex_);
    while (true) {
        queue_ready_.wait_for(lock, GROUP_INTERVAL,
                              [this] { return finishing_ || queued_.size() >= GROUP_ROWS; });
        if (pending.empty()) {
            pending.swap(queued_);
        } else {
            pending.insert(pending.end(), std::make_move_iterator(queued_.begin()),
                           std::make_move_iterator(queued_.end()));
            queued_.clear();
        }
        pending_sync = std::exchange(queued_needs_sync_, false) || pending_sync;
        const bool last = finishing_;
        lock.unlock();
        bool failed = false;
        if (!pending.empty()) {
            if (commit_group(pending, pending_sync)) {
                pending.clear();
                pending_sync = false;
            } else {
                failed = true;
            }
        }
        if (failed && last) std::this_thread::sleep_for(GROUP_INTERVAL);
        lock.lock();
        if (last && queued_.empty() &&
            (pending.empty() || std::chrono::steady_clock::now() >= finish_deadline_)) {
            unsaved_rows_ = pending.size();
            writer_done_ = true;
            return;
        }
    }
}

bool JobStore::commit_group(std::vector<StateRecord>& rows, bool needs_sync) {
    if (needs_sync && !flush_destination(rows)) return true;
    if (needs_sync && !second_root_.empty()) flush_second_destination(rows);
    try {
        writer_db_->mark_many(rows);
        return true;
    } catch (const StateDBError& failure) {
        last_failure_ = failure.what();
        log_failure("Errore salvataggio stato (" + std::to_string(rows.size()) +
                        " file): " + failure.what(),
                    failure);
        return false;
    }
}

bool JobStore::flush_destination(std::vector<StateRecord>& rows) {
    const int error = file_system().flush_file_system(dest_root_);
    if (error == 0) return true;
    // The outputs of these rows may not have reached the drive. Their rows are dropped, not kept
    // for another try: a second flush can succeed without the lost pages being written again.
    // Unrecorded, the files are handled again by the next run.
    const std::system_error failure = os_error(error, dest_root_);
    last_failure_ = failure_text(failure);
    log_failure(
        "Errore salvataggio stato (" + std::to_string(rows.size()) + " file): " + last_failure_,
        failure);
    unflushed_rows_ += rows.size();
    rows.clear();
    return false;
}

void JobStore::flush_second_destination(std::vector<StateRecord>& rows) {
    const auto wrote_second = [](const StateRecord& row) {
        return row.second_output && row.second_output->origin == "written";
    };
    if (std::none_of(rows.begin(), rows.end(), wrote_second)) return;
    const int error = file_system().flush_file_system(second_root_);
    if (error == 0) return;
    // The first copies are safe and stay recorded; the second ones may not have reached their
    // drive, so their files are not done and the next run copies them again.
    const std::system_error failure = os_error(error, second_root_);
    second_failure_ = failure_text(failure);
    std::size_t demoted = 0;
    for (StateRecord& row : rows) {
        if (!wrote_second(row)) continue;
        row.second_output.reset();
        row.status = "error";
        ++demoted;
    }
    log_failure(
        "Errore scrittura seconda copia (" + std::to_string(demoted) + " file): " + second_failure_,
        failure);
    unflushed_second_ += demoted;
}

std::optional<std::string> JobStore::finish() {
    {
        std::lock_guard lock(queue_mutex_);
        if (finishing_) return std::nullopt;
        finishing_ = true;
        finish_deadline_ = std::chrono::steady_clock::now() + FINISH_PATIENCE;
        // No row came: later ones are written on their own.
        if (!writer_.joinable()) writer_done_ = true;
    }
    queue_ready_.notify_one();
    if (writer_.joinable()) writer_.join();
    {
        std::lock_guard lock(readers_mutex_);
        idle_readers_.clear();
    }
    const std::size_t unsaved = unsaved_rows_ + unflushed_rows_;
    std::string text;
    if (unsaved > 0) {
        text = "stato non salvato per " + std::to_string(unsaved) + " file (" + last_failure_ +
               "): saranno elaborati di nuovo al prossimo avvio";
    }
    if (unflushed_second_ > 0) {
        if (!text.empty()) text += "; ";
        text += "seconda copia non scritta su disco per " + std::to_string(unflushed_second_) +
                " file in " + second_root_ + " (" + second_failure_ +
                "): saranno copiati di nuovo al prossimo avvio";
    }
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace tessivar
