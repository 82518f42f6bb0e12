// The per-file procedure: place the file, skip it when the state says it is done and unchanged,
// hash it, then convert, copy or pass it over by its extension, and record the outcome.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>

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

// An earlier output that a run can keep: the file itself (a link planted at its name is no
// output of ours), not empty, and not older than the source.
bool usable_output(const std::string& path, double source_mtime) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
           seconds_of(st.st_mtim) >= source_mtime;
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
    // 1. Start time.
    const auto started = Clock::now();

    // 2. Place the file and make its destination folder.
    const std::string rel_folder = relative_folder(src, source_root);
    const std::string dest_folder =
        rel_folder == "." ? dest_root : join_path(dest_root, rel_folder);
    job.folders.ensure(dest_folder);

    // 3. State key.
    struct stat st {};
    bool have_status = false;
    const std::string key = resolved_state_key(src, &st, &have_status);

    // 5. The source's status (a file that is no link was already looked at).
    if (!have_status && ::stat(src.c_str(), &st) != 0) {
        return {src, rel_folder, "error", "stat error " + failure_text(os_error(errno, src)), 0.0};
    }
    const double mtime = seconds_of(st.st_mtim);
    const auto size = static_cast<std::int64_t>(st.st_size);

    // Another listed file owns this file's output: never let one overwrite the other.
    if (auto owner = job.clashes.find(src); owner != job.clashes.end()) {
        job.store.record(StateRecord{key, mtime, size, "", "error", 0.0}, false);
        return {src, rel_folder, "error", "target clash with " + owner->second, 0.0};
    }

    // 6. Done before and unchanged.
    if (auto row = job.store.lookup(key);
        row && std::fabs(row->mtime - mtime) < 1.0 && row->size == size && row->status == "done") {
        return {src, rel_folder, "skipped", "already processed", 0.0};
    }

    // 8. Extension and stem (taken before the hash, which a copy computes as it reads).
    const std::string name(base_name(src));
    const std::string ext = file_extension(name);
    const std::string stem(file_stem(name));
    const bool simulated = dry_run || job.settings.dry_run;
    const auto kind = is_raw(ext) ? std::nullopt : copy_kind_of(ext, job.settings);
    const bool copies_now = kind && kind->enabled && !simulated;

    // 7. Hash; an unreadable file goes on with an empty hash. A copy hashes what it reads, and a
    // conversion hashes while the converter runs; every other outcome hashes here.
    std::string sha1;
    bool hashed = false;
    auto hash_source = [&] {
        if (hashed) return;
        sha1 = hash_or_empty(src);
        hashed = true;
    };
    const bool converts_now = is_raw(ext) && !simulated;
    if (!copies_now && !converts_now) hash_source();
    auto record = [&](const char* status, double duration, bool wrote_output) {
        hash_source();
        job.store.record(StateRecord{key, mtime, size, sha1, status, duration}, wrote_output);
    };

    // 9, 10. RAW files.
    if (is_raw(ext)) {
        const std::string expected = join_path(dest_folder, stem + ".dng");
        if (usable_output(expected, mtime)) {
            record("done", 0.0, false);
            return {src, rel_folder, "skipped", "dng exists", 0.0};
        }
        std::vector<std::string> command{adobe_exe};
        command.insert(command.end(), cli_opts_base.begin(), cli_opts_base.end());
        command.insert(command.end(), {"-d", dest_folder, src});
        if (simulated) {
            event_queue->put(EngineEvent::log("[DRY-RUN] Adobe: " + join_words(command)));
            record("done", 0.0, false);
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
            const ConverterRun run = run_converter(command.front(), arguments, hash_source);
            const double elapsed = seconds_since(started);
            const std::string staged =
                join_path(staging.path(), std::string(file_stem(base_name(input))) + ".dng");
            struct stat out {};
            if (run.exit_code == 0 && ::stat(staged.c_str(), &out) == 0) {
                sync_file(staged);
                if (::rename(staged.c_str(), expected.c_str()) != 0) {
                    throw os_error(errno, staged, expected);
                }
                record("done", elapsed, true);
                return {src, rel_folder, "converted", "adobe", elapsed};
            }
            const std::string message = "returncode=" + std::to_string(run.exit_code) +
                                        "; stdout=" + run.stdout_text +
                                        "; stderr=" + run.stderr_text;
            event_queue->put(EngineEvent::log("⚠️ Adobe fallito: " + message));
            record("error", elapsed, false);
            return {src, rel_folder, "error", message, elapsed};
        } catch (const std::exception& failure) {
            const double elapsed = seconds_since(started);
            const std::string error = failure_text(failure);
            log_failure("Errore Adobe Converter: " + error, failure);
            record("error", elapsed, false);
            return {src, rel_folder, "error", error, elapsed};
        }
    }

    // 9, 11. Copied kinds.
    if (kind) {
        if (!kind->enabled) {
            record("skipped", 0.0, false);
            return {src, rel_folder, "skipped", kind->off_note, 0.0};
        }
        const std::string target = join_path(dest_folder, name);
        if (simulated) {
            record("done", 0.0, false);
            return {src, rel_folder, "copied", "dry-run", 0.0};
        }
        try {
            sha1 = copy_file_atomically(src, target);
            hashed = true;
            const double elapsed = seconds_since(started);
            record("done", elapsed, true);
            return {src, rel_folder, "copied", kind->copied_note, elapsed};
        } catch (const std::exception& failure) {
            const double elapsed = seconds_since(started);
            const std::string error = failure_text(failure);
            record("error", elapsed, false);
            log_failure("Errore copia " + src + " -> " + target + ": " + error, failure);
            return {src, rel_folder, "error", "copy failed: " + error, elapsed};
        }
    }

    // 12. Any other extension.
    record("skipped", 0.0, false);
    return {src, rel_folder, "skipped", "ignored ext", 0.0};
}

}  // namespace tessivar
