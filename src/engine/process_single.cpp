// The per-file procedure: place the file, skip it when the state says it is done and unchanged,
// hash it, then convert, copy or pass it over by its extension, and record the outcome.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "converter.h"
#include "dng_engine.h"
#include "engine_logger.h"
#include "extensions.h"
#include "file_copy.h"
#include "job_context.h"
#include "paths.h"
#include "sha1.h"
#include "system_error_text.h"
#include "unique_fd.h"

namespace tessivar {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double seconds_of(const struct timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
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
    if (::symlink(resolved.c_str(), link.c_str()) != 0) throw os_error(errno, link);
    return link;
}

std::int64_t nanoseconds_of(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool same_source_version(double recorded_mtime, std::int64_t recorded_size, double mtime,
                         std::int64_t size) {
    return std::fabs(recorded_mtime - mtime) < 1.0 && recorded_size == size;
}

// Whether the output a done row stands for is still in this destination as it was written: one
// status call, as rsync's quick check makes.
bool output_in_place(const OutputPlace& output, const std::string& folder, const std::string& name,
                     double mtime, std::int64_t size) {
    if (!same_source_version(output.source_mtime, output.source_size, mtime, size)) return false;
    struct stat st {};
    return status_in_folder(folder, name, st, FolderRole::Destination) == 0 &&
           S_ISREG(st.st_mode) && st.st_size == output.size &&
           nanoseconds_of(st.st_mtim) == output.mtime_ns;
}

// Every DNG is a TIFF file, and starts with one of TIFF's two byte-order headers.
bool starts_like_tiff(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0) return false;
    char header[4] = {};
    if (::pread(file.get(), header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header)))
        return false;
    return std::memcmp(header, "II*\0", 4) == 0 || std::memcmp(header, "MM\0*", 4) == 0;
}

// Why a converter's output cannot stand as a DNG; nothing when it can.
std::optional<std::string> dng_output_problem(const std::string& path, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "converter output is not a regular file";
    if (st.st_size == 0) return "converter output is empty";
    if (!starts_like_tiff(path)) return "converter output is not a DNG (no TIFF header)";
    return std::nullopt;
}

// A DNG already at the output's name that a run may keep: the file itself (a link planted at its
// name is no output of ours), not empty, a DNG, and not older than the source.
bool usable_existing_dng(const std::string& path, double source_mtime, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
           seconds_of(st.st_mtim) >= source_mtime && starts_like_tiff(path);
}

std::string hash_or_empty(const std::string& path) {
    try {
        return sha1_of_file(path);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

FileResult DngEngine::_process_single(const std::string& src, const std::string& source_root,
                                      const std::string& dest_root, const std::string& adobe_exe,
                                      const ConfigRecord& cfg, bool dry_run,
                                      const std::string& db_path,
                                      const std::vector<std::string>& cli_opts_base) {
    JobContext job(db_path, dest_root, cfg);
    return _process_single(src, source_root, dest_root, adobe_exe, cfg, dry_run, job,
                           cli_opts_base);
}

FileResult DngEngine::_process_single(const std::string& src, const std::string& source_root,
                                      const std::string& dest_root, const std::string& adobe_exe,
                                      const ConfigRecord& /*cfg*/, bool dry_run, JobContext& job,
                                      const std::vector<std::string>& cli_opts_base) {
    const auto started = Clock::now();

    // Place the file; its destination folder is made even when the file is then passed over.
    const std::string rel_folder = relative_folder(src, source_root);
    const std::string dest_folder =
        rel_folder == "." ? dest_root : join_path(dest_root, rel_folder);
    job.folders.ensure(dest_folder);

    struct stat st {};
    bool have_status = false;
    const std::string key = resolved_state_key(src, &st, &have_status);

    // A file that is no link was already looked at while its key was resolved.
    if (!have_status && ::stat(src.c_str(), &st) != 0) {
        return {src, rel_folder, "error", "stat error " + failure_text(os_error(errno, src)), 0.0};
    }
    const double mtime = seconds_of(st.st_mtim);
    const auto size = static_cast<std::int64_t>(st.st_size);

    // Another listed file owns this file's output: never let one overwrite the other.
    if (auto owner = job.clashes.find(src); owner != job.clashes.end()) {
        job.store.record(StateRecord{key, mtime, size, "", "error", 0.0, std::nullopt}, false);
        return {src, rel_folder, "error", "target clash with " + owner->second, 0.0};
    }

    // The name, and the output it would have in this destination.
    const std::string name(base_name(src));
    const std::string ext = file_extension(name);
    const std::string stem(file_stem(name));
    const std::string output_name = is_raw(ext) ? stem + ".dng" : name;
    const std::string output_rel = join_path(rel_folder, output_name);

    // Done before, unchanged, and its output still in place in this destination.
    if (auto row = job.store.lookup(key, output_rel);
        row && row->status == "done" && same_source_version(row->mtime, row->size, mtime, size) &&
        row->output && output_in_place(*row->output, dest_folder, output_name, mtime, size)) {
        return {src, rel_folder, "skipped", "already processed", 0.0};
    }
    const std::string output_path = join_path(dest_folder, output_name);

    const bool simulated = dry_run || job.settings.dry_run;
    const auto kind = is_raw(ext) ? std::nullopt : copy_kind_of(ext, job.settings);
    const bool copies_now = kind && kind->enabled && !simulated;

    // Every file that gets this far is hashed; an unreadable one goes on with an empty hash. A
    // copy hashes what it reads, and a conversion hashes while the converter runs.
    std::string sha1;
    bool hashed = false;
    auto hash_source = [&] {
        if (hashed) return;
        sha1 = hash_or_empty(src);
        hashed = true;
    };
    const bool converts_now = is_raw(ext) && !simulated;
    if (!copies_now && !converts_now) hash_source();
    auto record = [&](const char* status, double duration,
                      std::optional<OutputRecord> output = std::nullopt) {
        hash_source();
        const bool wrote_output = output && output->origin == "written";
        job.store.record(StateRecord{key, mtime, size, sha1, status, duration, std::move(output)},
                         wrote_output);
    };
    auto output_record = [&](const struct stat& out, std::string output_sha1, const char* origin) {
        return OutputRecord{job.store.dest_key(),
                            output_rel,
                            key,
                            mtime,
                            size,
                            static_cast<std::int64_t>(out.st_size),
                            nanoseconds_of(out.st_mtim),
                            std::move(output_sha1),
                            origin,
                            {}};
    };

    if (is_raw(ext)) {
        // A DNG already there is kept, unless this engine wrote it for an older version of the
        // source, or a verification found it damaged: then it is converted again.
        struct stat existing {};
        if (usable_existing_dng(output_path, mtime, existing)) {
            std::optional<OutputRecord> recorded;
            try {
                recorded = job.store.output_at(output_rel);
            } catch (const StateDBError&) {
                // Not knowing who wrote it, convert again rather than keep a stale DNG.
            }
            const bool recorded_here = recorded && recorded->src == key &&
                                       recorded->size == existing.st_size &&
                                       recorded->mtime_ns == nanoseconds_of(existing.st_mtim);
            const bool stale =
                recorded_here && recorded->origin == "written" &&
                !same_source_version(recorded->source_mtime, recorded->source_size, mtime, size);
            const bool damaged = recorded_here && recorded->found_bad();
            if (!stale && !damaged) {
                record("done", 0.0,
                       recorded_here
                           ? output_record(existing, recorded->sha1, recorded->origin.c_str())
                           : output_record(existing, hash_or_empty(output_path), "kept"));
                return {src, rel_folder, "skipped", "dng exists", 0.0};
            }
        }
        std::vector<std::string> command{adobe_exe};
        command.insert(command.end(), cli_opts_base.begin(), cli_opts_base.end());
        command.insert(command.end(), {"-d", dest_folder, src});
        if (simulated) {
            event_queue->put(EngineEvent::log("[DRY-RUN] Adobe: " + join_words(command)));
            record("done", 0.0);
            return {src, rel_folder, "converted", "dry-run", 0.0};
        }
        try {
            // A pipe or a device would leave the converter waiting for ever.
            if (!S_ISREG(st.st_mode)) throw not_a_regular_file(src);
            const StagingLease staging(job.staging, dest_folder);
            const std::string input =
                converter_input(src, key, ext, staging.path(), job.wine != nullptr);
            command[command.size() - 2] = staging.path();
            command.back() = input;
            if (job.wine)
                command = job.wine->command(adobe_exe, cli_opts_base, staging.path(), input);
            const std::vector<std::string> arguments(command.begin() + 1, command.end());
            ConverterLimits limits;
            limits.time_limit_seconds = job.converter_timeout_seconds;
            limits.stop = &stop_event_;
            const ConverterRun run = run_converter(command.front(), arguments, limits, hash_source);
            const double elapsed = seconds_since(started);
            if (run.ended != ConverterEnd::Exited) {
                const std::string note = converter_end_note(run.ended, limits);
                if (run.ended == ConverterEnd::Stopped) {
                    _log("Conversione interrotta: " + src);
                } else {
                    event_queue->put(EngineEvent::log("⚠️ Adobe fallito: " + note));
                }
                record("error", elapsed);
                return {src, rel_folder, "error", note, elapsed};
            }
            const std::string staged =
                join_path(staging.path(), std::string(file_stem(base_name(input))) + ".dng");
            const std::string outputs = "returncode=" + std::to_string(run.exit_code) +
                                        "; stdout=" + run.stdout_text +
                                        "; stderr=" + run.stderr_text;
            struct stat out {};
            const bool produced = run.exit_code == 0 && ::lstat(staged.c_str(), &out) == 0;
            const std::optional<std::string> problem =
                produced ? dng_output_problem(staged, out) : std::nullopt;
            if (!produced || problem) {
                const std::string message = problem ? *problem + "; " + outputs : outputs;
                event_queue->put(EngineEvent::log("⚠️ Adobe fallito: " + message));
                record("error", elapsed);
                return {src, rel_folder, "error", message, elapsed};
            }
            struct stat after {};
            if (::stat(src.c_str(), &after) != 0) throw os_error(errno, src);
            if (!same_content_status(st, after)) throw SourceChangedError(src);
            sync_file(staged);
            // The DNG's own hash, read back once it is on disk, for later verification.
            const std::string dng_sha1 = sha1_of_file(staged);
            if (::lstat(staged.c_str(), &out) != 0) throw os_error(errno, staged);
            if (::rename(staged.c_str(), output_path.c_str()) != 0) {
                throw os_error(errno, staged, output_path);
            }
            record("done", elapsed, output_record(out, dng_sha1, "written"));
            return {src, rel_folder, "converted", "adobe", elapsed};
        } catch (const std::exception& failure) {
            const double elapsed = seconds_since(started);
            const std::string error = failure_text(failure);
            log_failure("Errore Adobe Converter: " + error, failure);
            record("error", elapsed);
            return {src, rel_folder, "error", error, elapsed};
        }
    }

    if (kind) {
        if (!kind->enabled) {
            record("skipped", 0.0);
            return {src, rel_folder, "skipped", kind->off_note, 0.0};
        }
        const std::string& target = output_path;
        if (simulated) {
            record("done", 0.0);
            return {src, rel_folder, "copied", "dry-run", 0.0};
        }
        try {
            const CopiedFile copied = copy_file_atomically(src, target, &st);
            sha1 = copied.sha1;
            hashed = true;
            const double elapsed = seconds_since(started);
            struct stat out {};
            out.st_size = static_cast<off_t>(copied.size);
            out.st_mtim = copied.mtime;
            record("done", elapsed, output_record(out, copied.sha1, "written"));
            return {src, rel_folder, "copied", kind->copied_note, elapsed};
        } catch (const std::exception& failure) {
            const double elapsed = seconds_since(started);
            const std::string error = failure_text(failure);
            record("error", elapsed);
            log_failure("Errore copia " + src + " -> " + target + ": " + error, failure);
            return {src, rel_folder, "error", "copy failed: " + error, elapsed};
        }
    }

    record("skipped", 0.0);
    return {src, rel_folder, "skipped", "ignored ext", 0.0};
}

}  // namespace tessivar
