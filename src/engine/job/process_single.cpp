// The per-file procedure: place the file, skip it when the state says it is done and unchanged,
// hash it, then convert, copy or pass it over by its extension, and record the outcome.
#include "engine/job/process_single.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "engine/convert/converter.h"
#include "engine/fs/file_io.h"
#include "engine/fs/file_tree.h"
#include "engine/fs/refused_names.h"
#include "engine/fs/sha1.h"
#include "engine/job/file_copy.h"
#include "engine/job/job_context.h"
#include "engine/job/output_prefetch.h"
#include "engine/settings/extensions.h"
#include "engine/settings/job_settings.h"
#include "engine/util/engine_logger.h"
#include "engine/util/paths.h"
#include "engine/util/system_error_text.h"
#include "engine/util/windows_names.h"

namespace tessivar {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds since 1970 as the state file keeps them: whole seconds plus their fraction, summed
// the way every earlier version did, so that a recorded time compares equal to the same time
// read again.
double seconds_of(std::int64_t ns) {
    std::int64_t seconds = ns / 1'000'000'000;
    std::int64_t rest = ns % 1'000'000'000;
    if (rest < 0) {
        --seconds;
        rest += 1'000'000'000;
    }
    return static_cast<double>(seconds) + static_cast<double>(rest) / 1e9;
}

struct CopyKind {
    bool enabled;
    const char* off_note;
    const char* copied_note;
};

std::optional<CopyKind> copy_kind_of(const std::string& ext, const CopySettings& settings) {
    if (is_dng(ext)) return CopyKind{settings.copy_dng, "dng copy disabled", "dng"};
    if (is_jpg(ext)) return CopyKind{settings.copy_jpg, "jpg copy disabled", "jpg"};
    if (is_xmp(ext)) return CopyKind{settings.copy_xmp, "xmp/acr copy disabled", "xmp"};
    if (is_other_media(ext)) {
        return CopyKind{settings.copy_other_media, "other media copy disabled", "other"};
    }
    return std::nullopt;
}

std::string join_words(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

// Gives the source a second name: a symbolic link on POSIX. Windows lets only administrators
// make those, so there it is a hard link, or a copy when the source is on another volume.
void name_for_converter(const std::string& resolved, const std::string& link) {
#ifdef _WIN32
    if (file_system().link(resolved, link) == 0) return;
    if (const int error = copy_plain_file(resolved, link)) throw os_error(error, link);
#else
    if (::symlink(resolved.c_str(), link.c_str()) != 0) throw os_error(errno, link);
#endif
}

// The source path handed to the converter. A name that the argument list cannot carry
// unchanged (bytes that are no text in the system's encoding), that would read as an option
// (a leading dash) or that a Windows converter could not open is handed over as a link with a
// plain name inside the staging folder.
std::string converter_input(const std::string& src, const std::string& resolved,
                            const std::string& ext, const std::string& staging, bool windows) {
    if (src.front() != '-' && converter_can_take(src) &&
        (!windows || windows_can_name(base_name(src)))) {
        return src;
    }
    const std::string link = join_path(staging, "source" + ext);
    name_for_converter(resolved, link);
    return link;
}

bool same_source_version(double recorded_mtime, std::int64_t recorded_size, double mtime,
                         std::int64_t size) {
    return std::fabs(recorded_mtime - mtime) < 1.0 && recorded_size == size;
}

// The status of a recorded output, from the prefetch when it asked for it already: one status
// call, as rsync's quick check makes.
int output_status(const std::string& folder, const std::string& name, FileStatus& status,
                  OutputPrefetch* prefetch, std::optional<std::size_t> listed_index) {
    if (prefetch && listed_index) {
        if (const std::optional<int> answer = prefetch->take(*listed_index, status)) return *answer;
    }
    return status_in_folder(folder, name, status, FolderRole::Destination);
}

// Whether the output a done row stands for is still in this destination as it was written.
bool output_in_place(const OutputPlace& output, int status_error, const FileStatus& status) {
    return status_error == 0 && status.kind == FileKind::regular && status.size == output.size &&
           status.modify_ns == output.mtime_ns;
}

// Every DNG is a TIFF file, and starts with one of TIFF's two byte-order headers.
bool starts_like_tiff(const std::string& path) {
    OpenFile file;
    if (file.open(path, OpenFor::reading_no_follow) != 0) return false;
    char header[4] = {};
    if (file_system().read_at(file.get(), header, sizeof(header), 0) !=
        static_cast<std::int64_t>(sizeof(header)))
        return false;
    return std::memcmp(header, "II*\0", 4) == 0 || std::memcmp(header, "MM\0*", 4) == 0;
}

// Why a converter's output cannot stand as a DNG; nothing when it can.
std::optional<std::string> dng_output_problem(const std::string& path, const FileStatus& status) {
    if (status.kind != FileKind::regular) return "converter output is not a regular file";
    if (status.size == 0) return "converter output is empty";
    if (!starts_like_tiff(path)) return "converter output is not a DNG (no TIFF header)";
    return std::nullopt;
}

// A DNG already at the output's name that a run may keep: the file itself (a link planted at its
// name is no output of ours), not empty, a DNG, and not older than the source.
bool usable_existing_dng(const std::string& path, double source_mtime, FileStatus& status) {
    return file_system().status(path, status, false) == 0 && status.kind == FileKind::regular &&
           status.size > 0 && seconds_of(status.modify_ns) >= source_mtime &&
           starts_like_tiff(path);
}

std::string hash_or_empty(const std::string& path) {
    try {
        return sha1_of_file(path);
    } catch (const std::exception&) {
        return {};
    }
}

std::string failure_text_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& caught) {
        return failure_text(caught);
    } catch (...) {
        return "unknown failure";
    }
}

// One of the two destinations of a file that gets a second copy.
struct CopyPlace {
    bool second = false;
    const std::string* root = nullptr;
    DestinationWatch* watch = nullptr;
    std::string folder;
    std::string path;
    // Why this destination has no output of the file; nothing while it may still get one.
    std::optional<std::string> failure;
    // The output that stands for the file there, found or made in this turn.
    std::optional<OutputRecord> output;
    // Whether `output` was made or adopted in this turn, and so is to be recorded.
    bool fresh = false;
    // Whether the failure is a refusal of the file, said as it is, not as a failed copy.
    bool refused = false;
    // Whether `output` checks out against this engine's own record of it, so that the other
    // destination may be filled from it. A DNG found there and kept never is.
    bool vouched = false;
    // What the state records at the output's place there, read once; `record_unknown` when the
    // state could not be read.
    std::optional<OutputRecord> recorded;
    bool record_unknown = false;

    bool done() const { return output.has_value(); }
    bool open() const { return !output && !failure; }
};

// One listed file on its way through the procedure. Every step that ends the file's turn returns
// its result; the others fill in what the later steps need.
class FileProcedure {
public:
    FileProcedure(const std::string& src, const std::string& source_root,
                  const std::string& dest_root, const std::string& adobe_exe,
                  const Settings& settings, bool dry_run, JobContext& job,
                  const JobChannel& channel, std::optional<std::size_t> listed_index)
        : src_(src),
          source_root_(source_root),
          dest_root_(dest_root),
          adobe_exe_(adobe_exe),
          settings_(settings),
          simulated_(dry_run || settings.dry_run),
          job_(job),
          channel_(channel),
          listed_index_(listed_index) {}

    FileTurn run() {
        place_file();
        name_output();
        const int status_error = read_source_status();
        const auto owner = job_.clashes.find(src_);
        const bool clashes = owner != job_.clashes.end();
        const std::optional<std::string> name_problem = unholdable_output_name();
        // With two copies, each destination compares names its own way: a clash in the first
        // still lets the second hold the file.
        if (status_error == 0 && (!clashes || job_.second) && !name_problem &&
            unchanged_since_done())
            return result(FileOutcome::Skipped, "already processed");
        make_destination_folders();
        if (status_error) {
            return result(FileOutcome::Error,
                          "stat error " + failure_text(os_error(status_error, src_)));
        }
        if (clashes) {
            if (!job_.second) return refuse_clash(owner->second);
            copies_[0].failure = "target clash with " + owner->second;
            copies_[0].refused = true;
        }
        if (name_problem) return refuse_name(*name_problem);
        if (const int error = take_own_source_status()) {
            return result(FileOutcome::Error, "stat error " + failure_text(os_error(error, src_)));
        }
        output_path_ = join_path(dest_folder_, output_name_);
        if (job_.second) return run_two_copies();

        const auto kind = is_raw(ext_) ? std::nullopt : copy_kind_of(ext_, job_.settings);
        const bool copies_now = kind && kind->enabled && !simulated_;
        const bool converts_now = is_raw(ext_) && !simulated_;
        // A copy hashes what it reads, and a conversion hashes while the converter runs.
        if (!copies_now && !converts_now) hash_source();

        if (is_raw(ext_)) return convert();
        if (kind) return kind->enabled ? copy(*kind) : pass_over(kind->off_note);
        return pass_over("ignored ext");
    }

private:
    void place_file() {
        rel_folder_ = relative_folder(src_, source_root_);
        dest_folder_ = rel_folder_ == "." ? dest_root_ : join_path(dest_root_, rel_folder_);
        if (!job_.second) return;
        copies_[0].root = &dest_root_;
        copies_[0].watch = &job_.destination;
        copies_[0].folder = dest_folder_;
        SecondDestination& second = *job_.second;
        copies_[1].second = true;
        copies_[1].root = &second.root;
        copies_[1].watch = &second.watch;
        copies_[1].folder = rel_folder_ == "." ? second.root : join_path(second.root, rel_folder_);
    }

    // Made for every file but one found done and unchanged, whose output stands in its folder
    // already: so the rebuilt tree has every folder of the source, passed-over and refused
    // files' too, and a re-run with nothing to do never queues its workers at the folder maker,
    // which all of them reach at once when they enter a folder.
    void make_destination_folders() {
        if (!job_.second) {
            job_.folders.ensure(dest_folder_);
            return;
        }
        // With two copies, a destination that cannot take the file leaves it to the other.
        SecondDestination& second = *job_.second;
        std::optional<std::string> first_failure;
        try {
            job_.folders.ensure(dest_folder_);
        } catch (const std::exception& failure) {
            first_failure = failure_text(failure);
            copies_[0].failure = first_failure;
        }
        try {
            if (second.watch.was_lost()) throw DestinationLostError(second.root);
            second.folders.ensure(copies_[1].folder);
        } catch (const std::exception& failure) {
            copies_[1].failure = failure_text(failure);
        }
        if (first_failure && copies_[1].failure) throw std::runtime_error(*first_failure);
    }

    // A file that is no link was already looked at while its key was resolved. 0, or the errno
    // value of the failure.
    int read_source_status() {
        bool have_status = false;
        key_ = resolved_state_key(src_, &st_, &have_status, &status_from_listing_);
        if (!have_status) return read_own_source_status();
        mtime_ = seconds_of(st_.modify_ns);
        size_ = st_.size;
        return 0;
    }

    // The folder's listing serves the skip test; a file that is worked on is looked at itself,
    // as it is now, since the copy and the conversion compare it with how it was before them.
    int take_own_source_status() { return status_from_listing_ ? read_own_source_status() : 0; }

    int read_own_source_status() {
        status_from_listing_ = false;
        if (const int error = file_system().status(src_, st_, true)) return error;
        mtime_ = seconds_of(st_.modify_ns);
        size_ = st_.size;
        return 0;
    }

    // Another listed file owns this file's output: never let one overwrite the other.
    FileResult refuse_clash(const std::string& owner) {
        job_.store.record(
            StateRecord{key_, mtime_, size_, "", "error", 0.0, std::nullopt, std::nullopt}, false);
        return result(FileOutcome::Error, "target clash with " + owner);
    }

    // Windows cannot make an output of this name (a device name, a trailing dot, a character it
    // refuses): say why, instead of the system's own failure or a file under another name.
    // Elsewhere every name goes.
    std::optional<std::string> unholdable_output_name() const {
#ifdef _WIN32
        const auto kind = copy_kind_of(ext_, job_.settings);
        if (is_raw(ext_) || (kind && kind->enabled)) return windows_name_problem(output_name_);
#endif
        return std::nullopt;
    }

    FileResult refuse_name(const std::string& problem) {
        job_.store.record(
            StateRecord{key_, mtime_, size_, "", "error", 0.0, std::nullopt, std::nullopt}, false);
        return result(FileOutcome::Error, "name not allowed on Windows: " + problem);
    }

    void name_output() {
        name_ = base_name(src_);
        ext_ = file_extension(name_);
        output_name_ = output_name_of(name_, ext_);
        output_rel_ = join_path(rel_folder_, output_name_);
    }

    // Done before, unchanged, and its output still in place in this destination.
    bool unchanged_since_done() {
        const auto row = job_.store.lookup(key_, output_rel_);
        if (!row || row->status != "done" ||
            !same_source_version(row->mtime, row->size, mtime_, size_) || !row->output ||
            !same_source_version(row->output->source_mtime, row->output->source_size, mtime_,
                                 size_))
            return false;
        FileStatus status;
        const int error =
            output_status(dest_folder_, output_name_, status, job_.prefetch, listed_index_);
        if (!output_in_place(*row->output, error, status)) return false;
        if (!job_.second) return true;
        if (!row->second_output || job_.second->watch.was_lost() ||
            !same_source_version(row->second_output->source_mtime, row->second_output->source_size,
                                 mtime_, size_))
            return false;
        const int second_error =
            status_in_folder(copies_[1].folder, output_name_, status, FolderRole::Destination);
        return output_in_place(*row->second_output, second_error, status);
    }

    // Every file that gets past the skip test is hashed; an unreadable one goes on with an empty
    // hash.
    void hash_source() {
        if (hashed_) return;
        sha1_ = hash_or_empty(src_);
        hashed_ = true;
    }

    void record(const char* status, double duration,
                std::optional<OutputRecord> output = std::nullopt) {
        hash_source();
        const bool wrote_output = output && output->origin == "written";
        job_.store.record(StateRecord{key_, mtime_, size_, sha1_, status, duration,
                                      std::move(output), std::nullopt},
                          wrote_output);
    }

    OutputRecord output_record(const FileStatus& out, std::string output_sha1, const char* origin,
                               bool second = false) const {
        return OutputRecord{second ? job_.store.second_dest_key() : job_.store.dest_key(),
                            output_rel_,
                            key_,
                            mtime_,
                            size_,
                            out.size,
                            out.modify_ns,
                            std::move(output_sha1),
                            origin,
                            {}};
    }

    // The file's last step: the folder is no longer needed here.
    FileResult result(FileOutcome outcome, std::string note, double duration = 0.0) {
        return {src_, std::move(rel_folder_), outcome, std::move(note), duration};
    }

    FileTurn convert() {
        if (auto kept = keep_existing_dng()) return std::move(*kept);
        std::vector<std::string> command = converter_command();
        if (simulated_) {
            channel_.events.put(EngineEvent::log("[DRY-RUN] Adobe: " + join_words(command)));
            record("done", 0.0);
            return result(FileOutcome::Converted, "dry-run");
        }
        try {
            return run_conversion(command);
        } catch (const std::exception& failure) {
            return conversion_failed(failure);
        }
    }

    // The converter's command line for this file, into the destination folder.
    std::vector<std::string> converter_command() const {
        std::vector<std::string> command{adobe_exe_};
        const std::vector<std::string>& options = settings_.converter_options;
        command.insert(command.end(), options.begin(), options.end());
        command.insert(command.end(), {"-d", dest_folder_, src_});
        return command;
    }

    FileResult conversion_failed(const std::exception& failure) {
        const double elapsed = seconds_since(started_);
        const std::string error = failure_text(failure);
        log_failure("Errore Adobe Converter: " + error, failure);
        return conversion_error(error, elapsed);
    }

    // A conversion that gave no DNG: with two copies, the destinations that waited for it have
    // none.
    FileResult conversion_error(const std::string& note, double elapsed) {
        if (!job_.second) {
            record("error", elapsed);
            return result(FileOutcome::Error, note, elapsed);
        }
        for (CopyPlace& copy : copies_) {
            if (copy.open()) copy.failure = note;
        }
        return finish_copies(FileOutcome::Converted, "adobe", elapsed);
    }

    // A DNG already there is kept, unless this engine wrote it for an older version of the
    // source, or a verification found it damaged: then it is converted again.
    std::optional<FileResult> keep_existing_dng() {
        FileStatus existing;
        if (!usable_existing_dng(output_path_, mtime_, existing)) return std::nullopt;
        std::optional<OutputRecord> recorded;
        try {
            recorded = job_.store.output_at(output_rel_);
        } catch (const StateDBError&) {
            // Not knowing who wrote it, convert again rather than keep a stale DNG.
        }
        std::optional<KeptDng> kept = keepable_dng(output_path_, existing, recorded, false);
        if (!kept) return std::nullopt;
        record("done", 0.0, std::move(kept->output));
        return result(FileOutcome::Skipped, "dng exists");
    }

    // A DNG at an output's name, as a run may keep it.
    struct KeptDng {
        OutputRecord output;
        // Whether this engine's own record of it still matches it.
        bool vouched = false;
    };

    // Whether the usable DNG `existing` at `path` may be kept, given what is recorded at its
    // place: not if this engine wrote it for an older version of the source, or a verification
    // found it damaged.
    std::optional<KeptDng> keepable_dng(const std::string& path, const FileStatus& existing,
                                        const std::optional<OutputRecord>& recorded,
                                        bool second) const {
        const bool recorded_here = recorded && recorded->src == key_ &&
                                   recorded->size == existing.size &&
                                   recorded->mtime_ns == existing.modify_ns;
        const bool stale =
            recorded_here && recorded->origin == "written" &&
            !same_source_version(recorded->source_mtime, recorded->source_size, mtime_, size_);
        const bool damaged = recorded_here && recorded->found_bad();
        if (stale || damaged) return std::nullopt;
        if (!recorded_here)
            return KeptDng{output_record(existing, hash_or_empty(path), "kept", second), false};
        return KeptDng{output_record(existing, recorded->sha1, recorded->origin.c_str(), second),
                       true};
    }

    // The converter writes into a staging folder of its own; only a finished, checked DNG is
    // renamed into the destination. Putting it there is left to the steps this returns, so that
    // the worker can start its next conversion while the DNG is flushed to the drive.
    FileTurn run_conversion(std::vector<std::string>& command) {
        // A pipe or a device would leave the converter waiting for ever.
        if (st_.kind != FileKind::regular) throw not_a_regular_file(src_);
        staging_ = std::make_unique<StagingLease>(job_.staging, dest_folder_);
        const StagingLease& staging = *staging_;
        const std::string input =
            converter_input(src_, key_, ext_, staging.path(), job_.wine != nullptr);
        command[command.size() - 2] = path_for_programs(staging.path());
        command.back() = path_for_programs(input);
        if (job_.wine) {
            command =
                job_.wine->command(adobe_exe_, settings_.converter_options, staging.path(), input);
        }
        const std::vector<std::string> arguments(command.begin() + 1, command.end());
        ConverterLimits limits;
        limits.time_limit_seconds = job_.converter_timeout_seconds;
        limits.stop = &channel_.stop;
        const ConverterRun run =
            run_converter(command.front(), arguments, limits, [this] { hash_source(); });
        const double elapsed = seconds_since(started_);
        if (run.ended != ConverterEnd::Exited) {
            const std::string note = converter_end_note(run.ended, limits);
            if (run.ended == ConverterEnd::Stopped) {
                channel_.log("Conversione interrotta: " + src_);
            } else {
                channel_.events.put(EngineEvent::log("⚠️ Adobe fallito: " + note));
            }
            return conversion_error(note, elapsed);
        }
        const std::string staged =
            join_path(staging.path(), std::string(file_stem(base_name(input))) + ".dng");
        const std::string outputs = "returncode=" + std::to_string(run.exit_code) +
                                    "; stdout=" + run.stdout_text + "; stderr=" + run.stderr_text;
        FileSystem& files = file_system();
        FileStatus out;
        const bool produced = run.exit_code == 0 && files.status(staged, out, false) == 0;
        const std::optional<std::string> problem =
            produced ? dng_output_problem(staged, out) : std::nullopt;
        if (!produced &&
            file_system_refuses_name(temporary_name_stem(staging.path()), output_name_)) {
            // The converter could not write the DNG under its name: say why, not what it said.
            const std::string note = failure_text(refused_name_error(EINVAL, output_path_));
            channel_.events.put(EngineEvent::log("⚠️ Adobe fallito: " + note));
            return conversion_error(note, elapsed);
        }
        if (!produced || problem) {
            const std::string message = problem ? *problem + "; " + outputs : outputs;
            channel_.events.put(EngineEvent::log("⚠️ Adobe fallito: " + message));
            return conversion_error(message, elapsed);
        }
        // The steps take the procedure over, with its staging folder; this one ends here.
        auto self = std::make_shared<FileProcedure>(std::move(*this));
        return FileTurn([self = std::move(self), staged, elapsed] {
            if (self->job_.second) return self->place_converted_copy(staged, elapsed);
            try {
                return self->place_converted(staged, elapsed);
            } catch (const std::exception& failure) {
                return self->conversion_failed(failure);
            }
        });
    }

    // The DNG goes to the drive before it takes its final name: a DNG found at that name is
    // kept by later runs, so it must never be one whose bytes were still to be written.
    FileResult place_converted(const std::string& staged, double elapsed) {
        const auto [out, dng_sha1] = put_dng_in_place(staged);
        record("done", elapsed, output_record(out, dng_sha1, "written"));
        return result(FileOutcome::Converted, "adobe", elapsed);
    }

    // Puts the staged DNG at the output's name: its status there, and its SHA-1.
    std::pair<FileStatus, std::string> put_dng_in_place(const std::string& staged) {
        FileSystem& files = file_system();
        // A source written to while it was converted has no one DNG that stands for it.
        FileStatus after;
        if (const int error = files.status(src_, after, true)) throw os_error(error, src_);
        if (!same_content_status(st_, after)) throw SourceChangedError(src_);
        sync_file(staged);
        // The DNG's own hash, read back once it is on disk, for later verification.
        const std::string dng_sha1 = sha1_of_file(staged);
        if (const int error = files.replace(staged, output_path_)) {
            if (failed_for_refused_name(error, temporary_name_stem(staging_->path()), output_name_))
                throw refused_name_error(error, output_path_);
            throw os_error(error, staged, output_path_);
        }
        // The destination the conversion wrote into: the job's, or with two copies either one.
        const bool into_copy = job_.second != nullptr;
        DestinationWatch& watch = into_copy ? *copies_[conversion_target_].watch : job_.destination;
        if (watch.root_replaced())
            throw DestinationLostError(into_copy ? *copies_[conversion_target_].root : dest_root_);
        // Read under its own name: some drivers (fusefat) date a file anew when it is renamed.
        FileStatus out;
        if (const int error = files.status(output_path_, out, false))
            throw os_error(error, output_path_);
        return {out, dng_sha1};
    }

    FileResult copy(const CopyKind& kind) {
        if (simulated_) {
            record("done", 0.0);
            return result(FileOutcome::Copied, "dry-run");
        }
        try {
            const CopiedFile copied = copy_file_atomically(src_, output_path_, &st_);
            // A drive unmounted meanwhile leaves the bare folder it was mounted on, where a copy
            // into the root still succeeds: such a copy is no backup.
            if (job_.destination.wrote_elsewhere(copied.device))
                throw DestinationLostError(dest_root_);
            if (!copied.permissions_kept && !job_.permissions_not_kept.exchange(true)) {
                channel_.log("La destinazione non conserva i permessi dei file: " + dest_root_);
            }
            sha1_ = copied.sha1;
            hashed_ = true;
            const double elapsed = seconds_since(started_);
            FileStatus out;
            out.size = copied.size;
            out.modify_ns = copied.mtime_ns;
            record("done", elapsed, output_record(out, copied.sha1, "written"));
            return result(FileOutcome::Copied, kind.copied_note, elapsed);
        } catch (const std::exception& failure) {
            const double elapsed = seconds_since(started_);
            const std::string error = failure_text(failure);
            record("error", elapsed);
            log_failure("Errore copia " + src_ + " -> " + output_path_ + ": " + error, failure);
            return result(FileOutcome::Error, "copy failed: " + error, elapsed);
        }
    }

    // ---- A file that gets a second copy ----
    //
    // Each destination first looks for an output that already stands for the file as it is now;
    // what is missing is then made from one read of the source (a copy), from the other
    // destination's output once it checks out against its record (a DNG, never converted twice),
    // or by one conversion into the first destination that can take it, copied on to the other.

    FileTurn run_two_copies() {
        copies_[0].path = output_path_;
        copies_[1].path = join_path(copies_[1].folder, output_name_);
        if (auto owner = job_.second->clashes.find(src_);
            owner != job_.second->clashes.end() && !copies_[1].failure) {
            copies_[1].failure = "target clash with " + owner->second;
            copies_[1].refused = true;
        }
        const auto kind = is_raw(ext_) ? std::nullopt : copy_kind_of(ext_, job_.settings);
        if (!is_raw(ext_) && !(kind && kind->enabled)) {
            return pass_over(kind ? kind->off_note : "ignored ext");
        }
        if (simulated_) {
            hash_source();
            return is_raw(ext_) ? convert() : FileTurn(copy(*kind));
        }
        for (CopyPlace& copy : copies_)
            find_recorded_output(copy);
        if (is_raw(ext_)) return convert_two();
        return copy_two(*kind);
    }

    // The output recorded for this file in `copy`'s destination, when it stands for the source as
    // it is now and is in place as it was written.
    void find_recorded_output(CopyPlace& copy) {
        if (!copy.open()) return;
        try {
            copy.recorded = copy.second ? job_.store.second_output_at(output_rel_)
                                        : job_.store.output_at(output_rel_);
        } catch (const StateDBError&) {
            copy.record_unknown = true;  // not knowing, the output is made again
            return;
        }
        const std::optional<OutputRecord>& recorded = copy.recorded;
        if (!recorded || recorded->src != key_ || recorded->found_bad() ||
            !same_source_version(recorded->source_mtime, recorded->source_size, mtime_, size_))
            return;
        FileStatus status;
        const int error =
            status_in_folder(copy.folder, output_name_, status, FolderRole::Destination);
        if (error != 0 || status.kind != FileKind::regular || status.size != recorded->size ||
            status.modify_ns != recorded->mtime_ns)
            return;
        copy.output = recorded;
        copy.vouched = true;
    }

    // The destination lost with the drive under it, found after a write there.
    bool root_gone(CopyPlace& copy, std::uint64_t written_on) {
        if (!copy.watch->wrote_elsewhere(written_on)) return false;
        copy.output.reset();
        copy.failure = failure_text(DestinationLostError(*copy.root));
        return true;
    }

    FileResult copy_two(const CopyKind& kind) {
        std::vector<CopyPlace*> wanted;
        std::vector<std::string> targets;
        for (CopyPlace& copy : copies_) {
            if (!copy.open()) continue;
            wanted.push_back(&copy);
            targets.push_back(copy.path);
        }
        if (wanted.empty()) return finish_copies(FileOutcome::Skipped, "already processed", 0.0);
        try {
            std::vector<CopyToTarget> made = copy_file_to_each(src_, targets, &st_);
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                CopyPlace& copy = *wanted[i];
                if (!take_copy(copy, made[i])) continue;
                sha1_ = made[i].copied->sha1;
                hashed_ = true;
                if (!made[i].copied->permissions_kept &&
                    !job_.permissions_not_kept.exchange(true)) {
                    channel_.log("La destinazione non conserva i permessi dei file: " + *copy.root);
                }
            }
        } catch (const std::exception& failure) {
            for (CopyPlace* copy : wanted)
                copy->failure = failure_text(failure);
        }
        return finish_copies(FileOutcome::Copied, kind.copied_note, seconds_since(started_));
    }

    FileTurn convert_two() {
        for (CopyPlace& copy : copies_)
            adopt_existing_dng(copy);
        const auto vouched = [](const CopyPlace& copy) { return copy.done() && copy.vouched; };
        CopyPlace* have = vouched(copies_[0])   ? &copies_[0]
                          : vouched(copies_[1]) ? &copies_[1]
                                                : nullptr;
        CopyPlace* lack = copies_[0].open()   ? &copies_[0]
                          : copies_[1].open() ? &copies_[1]
                                              : nullptr;
        if (lack == nullptr) {
            const bool adopted = copies_[0].fresh || copies_[1].fresh;
            return finish_copies(FileOutcome::Skipped, adopted ? "dng exists" : "already processed",
                                 0.0);
        }
        if (have != nullptr && fill_from(*have, *lack)) {
            return finish_copies(FileOutcome::Copied, "dng from " + *have->root,
                                 seconds_since(started_));
        }
        // Converted into the first destination that can take it, then copied to the other.
        conversion_target_ = lack == &copies_[0] ? 0 : 1;
        dest_folder_ = lack->folder;
        output_path_ = lack->path;
        std::vector<std::string> command = converter_command();
        try {
            return run_conversion(command);
        } catch (const std::exception& failure) {
            return conversion_failed(failure);
        }
    }

    // A DNG already at the output's name in `copy`'s destination that this run may keep, as a
    // job with one copy keeps it.
    void adopt_existing_dng(CopyPlace& copy) {
        FileStatus existing;
        if (!copy.open() || copy.record_unknown ||
            !usable_existing_dng(copy.path, mtime_, existing))
            return;
        std::optional<KeptDng> kept = keepable_dng(copy.path, existing, copy.recorded, copy.second);
        if (!kept) return;
        copy.output = std::move(kept->output);
        copy.vouched = kept->vouched;
        copy.fresh = true;
    }

    // Copies the DNG `from` holds to `to`, if its bytes still hash as recorded. False when they
    // do not, or it cannot be read: then a conversion makes `to`'s DNG.
    bool fill_from(CopyPlace& from, CopyPlace& to) {
        std::vector<CopyToTarget> made;
        try {
            made = copy_file_to_each(from.path, {to.path}, nullptr, &from.output->sha1);
        } catch (const std::exception& failure) {
            log_failure("Copia da " + from.path + " non usata: " + failure_text(failure), failure);
            return false;
        }
        take_copy(to, made.front());
        return true;
    }

    // What a copy to `copy`'s destination made there: its output, or why it has none. True when
    // the output stands.
    bool take_copy(CopyPlace& copy, const CopyToTarget& made) {
        if (!made.copied) {
            copy.failure = failure_text_of(made.failure);
            return false;
        }
        FileStatus out;
        out.size = made.copied->size;
        out.modify_ns = made.copied->mtime_ns;
        copy.output = output_record(out, made.copied->sha1, "written", copy.second);
        copy.fresh = true;
        return !root_gone(copy, made.copied->device);
    }

    // The converted DNG in its place in the destination it was made for, then copied to the
    // other destination when that one still lacks it.
    FileResult place_converted_copy(const std::string& staged, double elapsed) {
        CopyPlace& target = copies_[conversion_target_];
        try {
            const auto [out, dng_sha1] = put_dng_in_place(staged);
            target.output = output_record(out, dng_sha1, "written", target.second);
            target.fresh = true;
        } catch (const std::exception& failure) {
            log_failure("Errore Adobe Converter: " + failure_text(failure), failure);
            target.failure = failure_text(failure);
            return finish_copies(FileOutcome::Converted, "adobe", seconds_since(started_));
        }
        staging_.reset();
        for (CopyPlace& other : copies_) {
            if (&other != &target && other.open()) fill_from(target, other);
            // The DNG just written fails its own check only if its drive lost it meanwhile.
            if (&other != &target && other.open()) {
                other.failure =
                    "the converted DNG could not be read back from '" + target.path + "'";
            }
        }
        return finish_copies(FileOutcome::Converted, "adobe", elapsed);
    }

    // Records the file as done when both destinations hold its output, and otherwise as an
    // error that says which destination lacks it and why.
    FileResult finish_copies(FileOutcome outcome, std::string note, double elapsed) {
        CopyPlace& first = copies_[0];
        CopyPlace& second = copies_[1];
        const bool complete = first.done() && second.done();
        if (!first.done()) ++job_.first_missing;
        if (!second.done()) ++job_.second_missing;
        hash_source();
        const auto recorded = [](CopyPlace& copy) {
            return copy.fresh && copy.output ? std::move(copy.output) : std::nullopt;
        };
        const auto wrote = [](const CopyPlace& copy) {
            return copy.fresh && copy.output && copy.output->origin == "written";
        };
        const bool wrote_output = wrote(first) || wrote(second);
        job_.store.record(StateRecord{key_, mtime_, size_, sha1_, complete ? "done" : "error",
                                      elapsed, recorded(first), recorded(second)},
                          wrote_output);
        if (complete) return result(outcome, std::move(note), elapsed);
        return result(FileOutcome::Error, copies_failure_note(outcome), elapsed);
    }

    std::string copies_failure_note(FileOutcome outcome) {
        const char* prefix = outcome == FileOutcome::Copied ? "copy failed: " : "";
        const CopyPlace& first = copies_[0];
        const CopyPlace& second = copies_[1];
        std::string note;
        if (first.failure) {
            note = (first.refused ? "" : prefix) + *first.failure;
            if (outcome == FileOutcome::Copied && !first.refused)
                log_error("Errore copia " + src_ + " -> " + first.path + ": " + *first.failure);
        }
        // One cause for both (a source that could not be read, a conversion that failed) is said
        // once.
        if (second.failure && !(first.failure && *first.failure == *second.failure)) {
            log_error("Errore seconda copia " + src_ + " -> " + second.path + ": " +
                      *second.failure);
            if (!note.empty()) note += "; ";
            note += "second copy failed (" + *second.root + "): " + *second.failure;
        }
        return note;
    }

    FileResult pass_over(const char* note) {
        record("skipped", 0.0);
        return result(FileOutcome::Skipped, note);
    }

    const Clock::time_point started_ = Clock::now();
    const std::string& src_;
    const std::string& source_root_;
    const std::string& dest_root_;
    const std::string& adobe_exe_;
    const Settings& settings_;
    const bool simulated_;
    JobContext& job_;
    const JobChannel& channel_;
    const std::optional<std::size_t> listed_index_;

    std::string rel_folder_;
    std::string dest_folder_;
    std::string key_;
    FileStatus st_;
    bool status_from_listing_ = false;
    double mtime_ = 0.0;
    std::int64_t size_ = 0;
    std::string name_;
    std::string ext_;
    std::string output_name_;
    std::string output_rel_;
    std::string output_path_;
    std::string sha1_;
    bool hashed_ = false;
    std::unique_ptr<StagingLease> staging_;
    // With two copies: the first destination's and the second's.
    CopyPlace copies_[2];
    // Which of `copies_` a conversion writes into: an index, since the procedure is moved to the
    // steps that put the DNG in place.
    std::size_t conversion_target_ = 0;
};

}  // namespace

std::string output_name_of(std::string_view name, std::string_view ext) {
    return is_raw(ext) ? std::string(file_stem(name)) + ".dng" : std::string(name);
}

FileTurn begin_single(const std::string& src, const std::string& source_root,
                      const std::string& dest_root, const std::string& adobe_exe,
                      const Settings& settings, bool dry_run, JobContext& job,
                      const JobChannel& channel, std::optional<std::size_t> listed_index) {
    return FileProcedure(src, source_root, dest_root, adobe_exe, settings, dry_run, job, channel,
                         listed_index)
        .run();
}

FileResult process_single(const std::string& src, const std::string& source_root,
                          const std::string& dest_root, const std::string& adobe_exe,
                          const Settings& settings, bool dry_run, JobContext& job,
                          const JobChannel& channel, std::optional<std::size_t> listed_index) {
    return begin_single(src, source_root, dest_root, adobe_exe, settings, dry_run, job, channel,
                        listed_index)
        .finish();
}

}  // namespace tessivar
