// The body of the job thread: test the settings, list the tree, hand the files to the pool,
// report every result as it finishes, then the summary and the final status.
#include "engine/job/run_job.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <future>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "engine/convert/converter.h"
#include "engine/convert/wine_launcher.h"
#include "engine/fs/file_system.h"
#include "engine/fs/file_tree.h"
#include "engine/job/destination_checks.h"
#include "engine/job/file_copy.h"
#include "engine/job/file_pool.h"
#include "engine/job/job_context.h"
#include "engine/job/output_prefetch.h"
#include "engine/job/process_single.h"
#include "engine/job/scan_files.h"
#include "engine/job/target_clashes.h"
#include "engine/settings/extensions.h"
#include "engine/settings/job_settings.h"
#include "engine/util/engine_logger.h"
#include "engine/util/paths.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

// Makes the state database's folder; the job's store then makes the file with its tables.
void prepare_state_folder(const std::string& db_path) {
    const std::string folder = parent_folder(db_path);
    if (const int error = make_folder_tree(folder)) throw os_error(error, folder);
}

// The start of the state key of every file below `source` that is reached without a link.
std::string state_key_prefix(const std::string& source) {
    std::string resolved;
    if (file_system().resolve(source, resolved) != 0) return {};
    return join_path(resolved, "");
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
    scan.on_listed = keep_source_listing;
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

// The destination's root is made before the first file, so that the job can note which folder it
// is and find out, once, how its file system compares names. A root that cannot be made is left
// to the files, each of which then reports the failure.
void prepare_destination(JobContext& job, const std::string& dest) {
    try {
        job.folders.ensure(dest);
    } catch (const std::exception&) {
        return;
    }
    job.destination.start(dest);
    job.folding = destination_name_folding(temporary_name_stem(dest));
}

// The same for the second copy's destination, which also finds its own clashes: one copy may go
// to a drive that tells IMG_7.JPG from img_7.jpg and the other to one that does not.
void prepare_second_destination(JobContext& job, const std::vector<std::string>& files) {
    SecondDestination& second = *job.second;
    try {
        second.folders.ensure(second.root);
    } catch (const std::exception&) {
        return;
    }
    second.watch.start(second.root);
    second.folding = destination_name_folding(temporary_name_stem(second.root));
    // Two drives that compare names alike see the same clashes.
    const bool same_folding = second.folding.case_blind == job.folding.case_blind &&
                              second.folding.normalization_blind == job.folding.normalization_blind;
    second.clashes =
        same_folding ? job.clashes : find_target_clashes(files, job.settings, second.folding);
}

// How complete one of two copies is at the end of the job.
std::string copy_summary(const char* which, const std::string& root, std::int64_t missing,
                         bool ended_early) {
    if (ended_early) return std::string(which) + " incompleta: " + root + " (backup non terminato)";
    if (missing == 0) return std::string(which) + " completa: " + root;
    return std::string(which) + " incompleta: " + root +
           " (file mancanti: " + std::to_string(missing) + ")";
}

// Where the prefetch asks about a listed file: at the output the state records for it in this
// destination. A file with no such record, or whose target another file owns, is not asked
// about.
std::optional<OutputPrefetch::Target> recorded_output_target(const std::string& path,
                                                             const Settings& settings,
                                                             JobContext& job) {
    if (job.clashes.count(path) != 0) return std::nullopt;
    const std::string rel_folder = relative_folder(path, settings.source);
    const std::string_view name = base_name(path);
    std::string output_name = output_name_of(name, file_extension(name));
    if (!job.store.preloaded_output(resolved_state_key(path), join_path(rel_folder, output_name)))
        return std::nullopt;
    return OutputPrefetch::Target{
        rel_folder == "." ? settings.dest : join_path(settings.dest, rel_folder),
        std::move(output_name)};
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

bool job_can_start(const Settings& settings, const std::optional<std::string>& converter,
                   const JobChannel& channel) {
    FileStatus source;
    if (settings.source.empty() || file_system().status(settings.source, source, true) != 0 ||
        source.kind != FileKind::folder) {
        channel.refuse("Cartella sorgente non valida: " + settings.source, JobEnd::SourceInvalid);
        return false;
    }
    if (settings.dest.empty()) {
        channel.refuse("Cartella destinazione non valida", JobEnd::DestinationInvalid);
        return false;
    }
    // The rebuilt tree must not land on the source's own files.
    if (destination_overlaps_source(settings.source, settings.dest)) {
        channel.refuse(
            "Cartella destinazione non valida: coincide con la sorgente o la contiene: " +
                settings.dest + " -> " + settings.source,
            JobEnd::DestinationInvalid);
        return false;
    }
    if (!settings.second_dest.empty()) {
        if (auto problem = second_destination_problem(settings)) {
            channel.refuse("Seconda copia non valida: " + *problem, JobEnd::DestinationInvalid);
            return false;
        }
    }
    channel.log("Backup avviato: " + settings.source + " -> " + settings.dest);
    if (!settings.second_dest.empty()) channel.log("Seconda copia: " + settings.second_dest);
    if (!converter) {
        channel.refuse("Adobe DNG Converter non trovato: operazione annullata (richiesto).",
                       JobEnd::ConverterMissing);
        return false;
    }
    if (runs_through_wine(*converter) && !find_on_path("wine")) {
        channel.refuse(
            "Wine non trovato: serve per avviare " + *converter + ". Operazione annullata.",
            JobEnd::WineMissing);
        return false;
    }
    channel.log("Adobe DNG Converter: " + *converter);
    return true;
}

// Results are reported in the order they complete, until the last or a stop.
OutcomeCounts report_results(FilePool& pool, const std::vector<std::string>& all_files,
                             std::int64_t total, const JobChannel& channel, JobContext& job);

void run_listed_job(const Settings& settings, const std::string& converter,
                    double converter_timeout_seconds, const JobChannel& channel) {
    prepare_state_folder(settings.db_path);
    JobContext job(settings.db_path, settings.dest, settings.copies, settings.second_dest);
    // The state is read while the source is listed: at a million files each takes seconds, and
    // they wait on different things.
    auto preloaded = std::async(std::launch::async,
                                [&] { job.store.preload(state_key_prefix(settings.source)); });
    // The listing is complete before any file is processed.
    const ListedFiles listed = list_source_tree(settings);
    const std::vector<std::string>& all_files = listed.paths;
    const auto total = static_cast<std::int64_t>(all_files.size());
    channel.events.put(EngineEvent::progress(0, total));
    channel.events.put(EngineEvent::log("File trovati: " + std::to_string(total)));
    if (total == 0) {
        channel.events.put(EngineEvent::log("Nessun file da elaborare"));
        channel.events.put(EngineEvent::status(JobEnd::Ready));
        return;
    }

    prepare_destination(job, settings.dest);
    job.clashes = find_target_clashes(all_files, job.settings, job.folding);
    if (job.second) prepare_second_destination(job, all_files);
    preloaded.get();
    job.converter_timeout_seconds = converter_timeout_seconds;
    std::optional<WineSession> wine;
    if (runs_through_wine(converter) && !settings.dry_run) {
        wine = WineSession::start();
        if (!wine) throw std::runtime_error("Wine non trovato");
        job.wine = &*wine;
    }

    // Started now, after the job has begun: no answer it gives predates the job. Where the
    // destination's listings carry statuses, every output's status comes from its folder's
    // listing: asking ahead for each one would only cost threads. With no output on record (a
    // first run) there is nothing to ask about, and finding that out per file costs a status
    // call of the source each.
    std::optional<OutputPrefetch> prefetch;
    if (!destination_lists_statuses(settings.dest) && job.store.preloaded_any_output()) {
        prefetch.emplace(
            all_files.size(),
            [&](std::size_t index) -> std::optional<OutputPrefetch::Target> {
                if (listed.unreadable_folders.count(index) != 0) return std::nullopt;
                return recorded_output_target(all_files[index], settings, job);
            },
            channel.stop, &job.destination.lost_flag());
        job.prefetch = &*prefetch;
    }
    // A file whose turn comes after a stop is never started.
    FilePool pool(
        static_cast<std::size_t>(settings.workers), all_files.size(), channel.stop,
        [&](std::size_t index) -> FileTurn {
            if (prefetch) prefetch->reached(index);
            const std::string& path = all_files[index];
            if (auto folder = listed.unreadable_folders.find(index);
                folder != listed.unreadable_folders.end()) {
                return FileResult{path, relative_folder(path, settings.source), FileOutcome::Error,
                                  folder->second, 0.0};
            }
            return begin_single(path, settings.source, settings.dest, converter, settings,
                                settings.dry_run, job, channel, index);
        },
        &job.destination.lost_flag());
    const OutcomeCounts counts = report_results(pool, all_files, total, channel, job);

    // The files in process finish and their rows are committed.
    pool.drain();
    if (prefetch) prefetch->finish();
    job.prefetch = nullptr;
    job.staging.remove_all();
    const std::optional<std::string> unsaved = job.store.finish();

    channel.events.put(EngineEvent::log(counts.summary()));
    // A dry run writes nothing: it says nothing of the copies either.
    if (job.second && !settings.dry_run) {
        const bool ended_early = channel.stop_requested() || job.destination.was_lost();
        channel.log(
            copy_summary("Prima copia", settings.dest, job.first_missing.load(), ended_early));
        channel.log(copy_summary("Seconda copia", settings.second_dest, job.second_missing.load(),
                                 ended_early));
    }
    // Rows the drive took away with it are not saved: the next run handles those files again.
    if (job.destination.was_lost()) {
        if (unsaved) channel.log(*unsaved);
        channel.events.put(EngineEvent::status(JobEnd::DestinationLost));
        channel.log("Engine terminato.");
        return;
    }
    // Rows that could not be saved make the job a failure: its results were reported, but the
    // state does not hold them.
    if (unsaved) {
        channel.report_failure(std::runtime_error(*unsaved));
        return;
    }
    channel.events.put(
        EngineEvent::status(channel.stop_requested() ? JobEnd::Interrupted : JobEnd::Completed));
    channel.log("Engine terminato.");
}

OutcomeCounts report_results(FilePool& pool, const std::vector<std::string>& all_files,
                             std::int64_t total, const JobChannel& channel, JobContext& job) {
    OutcomeCounts counts;
    std::int64_t processed = 0;
    bool second_loss_told = false;
    while (auto done = pool.next_completed()) {
        FileResult result = done->failure
                                ? worker_failure_result(all_files[done->index], done->failure)
                                : std::move(done->result);
        const bool failed = result.status == FileOutcome::Error;
        counts.count(result.status);
        ++processed;
        channel.events.put(EngineEvent::progress(processed, total),
                           EngineEvent::file_result(std::move(result)));
        // A failed file may be the first sign of a drive that went away: then no further file
        // is started, rather than one failure reported for each.
        // The second copy's drive going away ends nothing: the first copy goes on, and every
        // later file says what its second copy lacks.
        if (failed && job.second && !second_loss_told && job.second->watch.lost()) {
            second_loss_told = true;
            channel.log("Seconda copia non più disponibile: " + job.second->root +
                        ". La prima copia prosegue; il prossimo avvio completerà la seconda.");
        }
        if (failed && job.destination.lost()) {
            channel.log("Destinazione non più disponibile: " + job.destination.root() +
                        ". Nessun altro file sarà elaborato; il prossimo avvio completerà il "
                        "backup.");
            break;
        }
        if (channel.stop_requested()) {
            channel.log("Stop/pause rilevato: interrompo l'invio di nuovi task.");
            break;
        }
    }
    return counts;
}

}  // namespace

void run_backup_job(const Settings& settings, double converter_timeout_seconds,
                    const JobChannel& channel) {
    const std::optional<std::string> converter =
        settings.adobe.empty() ? find_adobe_dng_converter() : settings.adobe;
    if (!job_can_start(settings, converter, channel)) return;
    try {
        run_listed_job(settings, *converter, converter_timeout_seconds, channel);
    } catch (const std::exception& failure) {
        channel.report_failure(failure);
    }
}

}  // namespace tessivar
