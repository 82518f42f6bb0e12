// The body of the job thread: test the settings, list the tree, hand the files to the pool,
// report every result as it finishes, then the summary and the final status.
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <unordered_map>

#include "converter.h"
#include "dng_engine.h"
#include "engine_logger.h"
#include "file_pool.h"
#include "fs/file_system.h"
#include "job_context.h"
#include "job_settings.h"
#include "paths.h"
#include "scan_files.h"
#include "state_db.h"
#include "system_error_text.h"
#include "target_clashes.h"
#include "wine_launcher.h"

namespace tessivar {

namespace {

// Creates the state database's folder and file with its table before anything is listed.
void prepare_state_database(const std::string& db_path) {
    const std::string folder = parent_folder(db_path);
    std::error_code error;
    std::filesystem::create_directories(fs_path(folder), error);
    if (error) throw os_error(error.value(), folder);
    StateDB(db_path).close();
}

// The start of the state key of every file below `source` that is reached without a link.
std::string state_key_prefix(const std::string& source) {
    std::string resolved;
    if (file_system().resolve(source, resolved) != 0) return {};
    return join_path(resolved, "");
}

bool is_inside(const std::string& path, const std::string& folder) {
    if (folder == std::string(1, PATH_SEPARATOR)) return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == PATH_SEPARATOR;
}

// A destination equal to the source, or one that holds it, would write over the source's files.
// A destination inside the source is fine: the walk leaves it out.
bool destination_overlaps_source(const std::string& source, const std::string& dest) {
    const std::string resolved_source = resolved_folder(source);
    const std::string resolved_dest = resolved_folder(dest);
    return resolved_source == resolved_dest || is_inside(resolved_source, resolved_dest);
}

// The listing of the source tree. A folder that cannot be read is listed too, and reported as an
// error, so that nothing below it goes missing without a word.
struct ListedFiles {
    std::vector<std::string> paths;
    std::unordered_map<std::size_t, std::string> unreadable_folders;  // by index, with why
};

ListedFiles list_source_tree(const Settings& settings) {
    ListedFiles listed;
    ScanOptions scan;
    scan.follow_symlinks = settings.follow_symlinks;
    scan.excluded_folder = settings.dest;
    scan.on_unreadable = [&listed](const std::string& folder, int error_number) {
        listed.unreadable_folders.emplace(
            listed.paths.size(),
            "folder unreadable: " + failure_text(os_error(error_number, folder)));
        listed.paths.push_back(folder);
    };
    scan_files(settings.source, scan,
               [&listed](std::string&& path) { listed.paths.push_back(std::move(path)); });
    return listed;
}

// The result of a file whose worker ended on a failure instead of returning one.
FileResult worker_failure_result(const std::string& src, const std::exception_ptr& failure) {
    std::string message;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& caught) {
        message = failure_text(caught);
        log_failure("Eccezione worker: " + message, caught);
    } catch (...) {
        message = "unknown failure";
        log_failure("Eccezione worker: " + message, std::runtime_error(message));
    }
    return FileResult{src, "", FileOutcome::Error, message, 0.0};
}

}  // namespace

// How many files ended with each outcome, for the job's summary line.
class OutcomeCounts {
public:
    void count(FileOutcome outcome) { ++counts_[static_cast<std::size_t>(outcome)]; }
    std::string summary() const {
        return "Risultato: convertiti=" + of(FileOutcome::Converted) +
               " copiati=" + of(FileOutcome::Copied) + " saltati=" + of(FileOutcome::Skipped) +
               " errori=" + of(FileOutcome::Error);
    }

private:
    std::string of(FileOutcome outcome) const {
        return std::to_string(counts_[static_cast<std::size_t>(outcome)]);
    }
    std::array<std::int64_t, 8> counts_{};
};

void DngEngine::refuse_job(const std::string& why, JobEnd end) {
    _log(why);
    event_queue->put(EngineEvent::status(end));
}

void DngEngine::_run() {
    ConfigRecord cfg;
    {
        std::lock_guard lock(lock_);
        cfg = config;
    }
    merge_config(cfg, overrides_.settings);
    // Every setting is read before any test.
    const Settings settings = read_settings(cfg);
    const std::optional<std::string> converter =
        settings.adobe.empty() ? find_adobe_dng_converter() : settings.adobe;
    const double converter_timeout_seconds =
        overrides_.converter_timeout_seconds.value_or(DEFAULT_CONVERTER_TIMEOUT_SECONDS);

    if (!job_can_start(settings, converter)) return;
    try {
        run_listed_job(settings, *converter, converter_timeout_seconds);
    } catch (const std::exception& failure) {
        report_job_failure(failure);
    }
}

bool DngEngine::job_can_start(const Settings& settings,
                              const std::optional<std::string>& converter) {
    std::error_code error;
    if (settings.source.empty() ||
        !std::filesystem::is_directory(fs_path(settings.source), error)) {
        refuse_job("Cartella sorgente non valida: " + settings.source, JobEnd::SourceInvalid);
        return false;
    }
    if (settings.dest.empty()) {
        refuse_job("Cartella destinazione non valida", JobEnd::DestinationInvalid);
        return false;
    }
    // The rebuilt tree must not land on the source's own files.
    if (destination_overlaps_source(settings.source, settings.dest)) {
        refuse_job("Cartella destinazione non valida: coincide con la sorgente o la contiene: " +
                       settings.dest + " -> " + settings.source,
                   JobEnd::DestinationInvalid);
        return false;
    }
    _log("Backup avviato: " + settings.source + " -> " + settings.dest);
    if (!converter) {
        refuse_job("Adobe DNG Converter non trovato: operazione annullata (richiesto).",
                   JobEnd::ConverterMissing);
        return false;
    }
    if (runs_through_wine(*converter) && !find_on_path("wine")) {
        refuse_job("Wine non trovato: serve per avviare " + *converter + ". Operazione annullata.",
                   JobEnd::WineMissing);
        return false;
    }
    _log("Adobe DNG Converter: " + *converter);
    return true;
}

void DngEngine::run_listed_job(const Settings& settings, const std::string& converter,
                               double converter_timeout_seconds) {
    prepare_state_database(settings.db_path);
    JobContext job(settings.db_path, settings.dest, settings.copies);
    // The state is read while the source is listed: at a million files each takes seconds, and
    // they wait on different things.
    auto preloaded = std::async(std::launch::async,
                                [&] { job.store.preload(state_key_prefix(settings.source)); });
    // The listing is complete before any file is processed.
    const ListedFiles listed = list_source_tree(settings);
    const std::vector<std::string>& all_files = listed.paths;
    const auto total = static_cast<std::int64_t>(all_files.size());
    event_queue->put(EngineEvent::progress(0, total));
    event_queue->put(EngineEvent::log("File trovati: " + std::to_string(total)));
    if (total == 0) {
        event_queue->put(EngineEvent::log("Nessun file da elaborare"));
        event_queue->put(EngineEvent::status(JobEnd::Ready));
        return;
    }

    job.clashes = find_target_clashes(all_files, job.settings);
    preloaded.get();
    job.converter_timeout_seconds = converter_timeout_seconds;
    std::optional<WineSession> wine;
    if (runs_through_wine(converter) && !settings.dry_run) {
        wine = WineSession::start();
        if (!wine) throw std::runtime_error("Wine non trovato");
        job.wine = &*wine;
    }

    // A file whose turn comes after a stop is never started.
    FilePool pool(static_cast<std::size_t>(settings.workers), all_files.size(), stop_event_,
                  [&](std::size_t index) {
                      const std::string& path = all_files[index];
                      if (auto folder = listed.unreadable_folders.find(index);
                          folder != listed.unreadable_folders.end()) {
                          return FileResult{path, relative_folder(path, settings.source),
                                            FileOutcome::Error, folder->second, 0.0};
                      }
                      return _process_single(path, settings.source, settings.dest, converter,
                                             settings, settings.dry_run, job);
                  });
    const OutcomeCounts counts = report_results(pool, all_files, total);

    // The files in process finish and their rows are committed.
    pool.drain();
    job.staging.remove_all();
    const std::optional<std::string> unsaved = job.store.finish();

    event_queue->put(EngineEvent::log(counts.summary()));
    // Rows that could not be saved make the job a failure: its results were reported, but the
    // state does not hold them.
    if (unsaved) {
        report_job_failure(std::runtime_error(*unsaved));
        return;
    }
    event_queue->put(
        EngineEvent::status(stop_event_.load() ? JobEnd::Interrupted : JobEnd::Completed));
    _log("Engine terminato.");
}

// Results are reported in the order they complete, until the last or a stop.
OutcomeCounts DngEngine::report_results(FilePool& pool, const std::vector<std::string>& all_files,
                                        std::int64_t total) {
    OutcomeCounts counts;
    std::int64_t processed = 0;
    while (auto done = pool.next_completed()) {
        FileResult result = done->failure
                                ? worker_failure_result(all_files[done->index], done->failure)
                                : std::move(done->result);
        counts.count(result.status);
        ++processed;
        event_queue->put(EngineEvent::progress(processed, total),
                         EngineEvent::file_result(std::move(result)));
        if (stop_event_.load()) {
            _log("Stop/pause rilevato: interrompo l'invio di nuovi task.");
            break;
        }
    }
    return counts;
}

}  // namespace tessivar
