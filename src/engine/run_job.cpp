// The body of the job thread: test the settings, list the tree, hand the files to the pool,
// report every result as it finishes, then the summary and the final status.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "converter.h"
#include "dng_engine.h"
#include "engine_logger.h"
#include "file_pool.h"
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
    std::filesystem::create_directories(folder, error);
    if (error) throw os_error(error.value(), folder);
    StateDB(db_path).close();
}

// The start of the state key of every file below `source` that is reached without a link.
std::string state_key_prefix(const std::string& source) {
    char resolved[PATH_MAX];
    if (::realpath(source.c_str(), resolved) == nullptr) return {};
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

}  // namespace

void DngEngine::_run() {
    ConfigRecord cfg;
    {
        std::lock_guard lock(lock_);
        cfg = config;
    }
    merge_config(cfg, overrides_.settings);
    // Every setting is read before any test.
    JobSettings settings = read_job_settings(cfg);
    if (overrides_.converter_timeout_seconds) {
        settings.converter_timeout_seconds = *overrides_.converter_timeout_seconds;
    }

    std::error_code error;
    if (settings.source.empty() || !std::filesystem::is_directory(settings.source, error)) {
        _log("Cartella sorgente non valida: " + settings.source);
        event_queue->put(EngineEvent::status("Errore: sorgente non valida"));
        return;
    }
    if (settings.dest.empty()) {
        _log("Cartella destinazione non valida");
        event_queue->put(EngineEvent::status("Errore: destinazione non valida"));
        return;
    }
    // The rebuilt tree must not land on the source's own files.
    if (destination_overlaps_source(settings.source, settings.dest)) {
        _log("Cartella destinazione non valida: coincide con la sorgente o la contiene: " +
             settings.dest + " -> " + settings.source);
        event_queue->put(EngineEvent::status("Errore: destinazione non valida"));
        return;
    }
    _log("Backup avviato: " + settings.source + " -> " + settings.dest);
    if (!settings.converter) {
        _log("Adobe DNG Converter non trovato: operazione annullata (richiesto).");
        event_queue->put(EngineEvent::status("Errore: Adobe DNG Converter non trovato"));
        return;
    }
    if (runs_through_wine(*settings.converter) && !find_on_path("wine")) {
        _log("Wine non trovato: serve per avviare " + *settings.converter +
             ". Operazione annullata.");
        event_queue->put(EngineEvent::status("Errore: Wine non trovato"));
        return;
    }
    _log("Adobe DNG Converter: " + *settings.converter);

    try {
        run_listed_job(cfg, settings);
    } catch (const std::exception& failure) {
        report_job_failure(failure);
    }
}

void DngEngine::run_listed_job(const ConfigRecord& cfg, const JobSettings& settings) {
    prepare_state_database(settings.db_path);

    // The listing is complete before any file is processed. A folder that cannot be read is listed
    // too, and reported as an error, so that nothing below it goes missing without a word.
    std::vector<std::string> all_files;
    std::unordered_map<std::size_t, std::string> unreadable_folders;
    ScanOptions scan;
    scan.follow_symlinks = settings.follow_symlinks;
    scan.excluded_folder = settings.dest;
    scan.on_unreadable = [&](const std::string& folder, int error_number) {
        unreadable_folders.emplace(
            all_files.size(), "folder unreadable: " + failure_text(os_error(error_number, folder)));
        all_files.push_back(folder);
    };
    scan_files(settings.source, scan,
               [&](std::string&& path) { all_files.push_back(std::move(path)); });
    const auto total = static_cast<std::int64_t>(all_files.size());

    event_queue->put(EngineEvent::progress(0, total));
    event_queue->put(EngineEvent::log("File trovati: " + std::to_string(total)));

    if (total == 0) {
        event_queue->put(EngineEvent::log("Nessun file da elaborare"));
        event_queue->put(EngineEvent::status("Pronto"));
        return;
    }

    const std::vector<std::string> cli_opts_base = build_cli_options_from_config(cfg);
    std::map<std::string, std::int64_t> results_count{
        {"converted", 0}, {"copied", 0}, {"skipped", 0}, {"error", 0}};

    // A file whose turn comes after a stop is never started.
    JobContext job(settings.db_path, settings.dest, cfg);
    job.clashes = find_target_clashes(all_files, job.settings);
    job.store.preload(state_key_prefix(settings.source), all_files.size());
    job.converter_timeout_seconds = settings.converter_timeout_seconds;
    const std::string converter = *settings.converter;
    std::optional<WineSession> wine;
    if (runs_through_wine(converter) && !settings.dry_run) {
        wine = WineSession::start();
        if (!wine) throw std::runtime_error("Wine non trovato");
        job.wine = &*wine;
    }
    FilePool pool(static_cast<std::size_t>(settings.workers), all_files.size(), stop_event_,
                  [&](std::size_t index) {
                      if (auto folder = unreadable_folders.find(index);
                          folder != unreadable_folders.end()) {
                          const std::string& path = all_files[index];
                          return FileResult{path, relative_folder(path, settings.source), "error",
                                            folder->second, 0.0};
                      }
                      return _process_single(all_files[index], settings.source, settings.dest,
                                             converter, cfg, settings.dry_run, job, cli_opts_base);
                  });

    // Results are reported in the order they complete.
    std::int64_t processed = 0;
    while (auto done = pool.next_completed()) {
        FileResult result = std::move(done->result);
        if (done->failure) {
            std::string message;
            try {
                std::rethrow_exception(done->failure);
            } catch (const std::exception& failure) {
                message = failure_text(failure);
                log_failure("Eccezione worker: " + message, failure);
            } catch (...) {
                message = "unknown failure";
                log_failure("Eccezione worker: " + message, std::runtime_error(message));
            }
            result = FileResult{all_files[done->index], "", "error", message, 0.0};
        }
        ++results_count[result.status];
        ++processed;
        event_queue->put(EngineEvent::progress(processed, total),
                         EngineEvent::file_result(std::move(result)));
        if (stop_event_.load()) {
            _log("Stop/pause rilevato: interrompo l'invio di nuovi task.");
            break;
        }
    }

    // The files in process finish and their rows are committed.
    pool.drain();
    job.staging.remove_all();
    const std::optional<std::string> unsaved = job.store.finish();

    event_queue->put(
        EngineEvent::log("Risultato: convertiti=" + std::to_string(results_count["converted"]) +
                         " copiati=" + std::to_string(results_count["copied"]) +
                         " saltati=" + std::to_string(results_count["skipped"]) +
                         " errori=" + std::to_string(results_count["error"])));
    // Rows that could not be saved make the job a failure: its results were reported, but the
    // state does not hold them.
    if (unsaved) {
        report_job_failure(std::runtime_error(*unsaved));
        return;
    }
    event_queue->put(EngineEvent::status(stop_event_.load() ? "Interrotto" : "Completato"));
    _log("Engine terminato.");
}

}  // namespace tessivar
