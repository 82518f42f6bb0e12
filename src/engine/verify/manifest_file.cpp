#include "engine/verify/manifest_file.h"

#include "engine/fs/atomic_file.h"
#include "engine/fs/temporary_names.h"
#include "engine/util/engine_logger.h"
#include "engine/util/paths.h"
#include "engine/util/system_error_text.h"
#include "engine/verify/report_line.h"
#include "engine/verify/verify_records.h"

namespace tessivar {

namespace {

bool is_sha1_hex(std::string_view text) {
    return text.size() == 40 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

std::string sha1sum_line(std::string_view hex, std::string_view path) {
    std::string escaped;
    bool needs_escape = false;
    for (const char c : path) {
        switch (c) {
            case '\\':
                // On Windows a backslash only separates folders; sha1sum's lines use slashes.
                if (PATH_SEPARATOR == '\\') {
                    escaped += '/';
                    break;
                }
                escaped += "\\\\";
                needs_escape = true;
                break;
            case '\n':
                escaped += "\\n";
                needs_escape = true;
                break;
            case '\r':
                escaped += "\\r";
                needs_escape = true;
                break;
            default:
                escaped += c;
        }
    }
    return (needs_escape ? "\\" : "") + std::string(hex) + "  " + escaped;
}

void write_file_atomically(const std::string& path, const std::string& content) {
    // The engine's temporary prefix: a backup that finds it left behind in its destination
    // removes it once its writer has gone.
    const std::string name_stem =
        join_path(parent_folder(path), std::string(TEMP_FILE_PREFIX) +
                                           std::to_string(file_system().process_id()) + "-" +
                                           std::string(base_name(path)) + "-");
    AtomicFile file(path, name_stem, 0666);
    file.write(content.data(), content.size());
    file.commit(Durability::now);
}

namespace {

// How the writing of one destination's manifest ended: its "log" line and "status".
struct ManifestOutcome {
    bool written = false;
    std::string log;
    JobEnd status = JobEnd::Completed;
    bool on_logger = false;  // the failure is on the logger already, with its kind
};

ManifestOutcome write_destination_manifest(const Settings& settings, const std::string& target) {
    const DestinationRecords records =
        read_destination_records(settings, RecordOrder::ByPath, false);
    if (records.refusal_log) return {false, *records.refusal_log, records.refusal_status};
    std::string content;
    std::size_t written = 0;
    std::size_t without_hash = 0;
    for (const RecordedOutput& output : records.outputs) {
        // An output whose hash could not be taken when it was recorded has nothing to check.
        if (!is_sha1_hex(output.sha1)) {
            ++without_hash;
            continue;
        }
        content += sha1sum_line(output.sha1, output.path);
        content += '\n';
        ++written;
    }
    try {
        write_file_atomically(target, content);
    } catch (const std::exception& failure) {
        const std::string text = "Errore manifest: " + failure_text(failure);
        log_failure(text, failure);
        return {false, text, JobEnd::Failed, true};
    }
    std::string text = "Manifest scritto: " + target + " (" + std::to_string(written) + " output";
    if (without_hash > 0) text += ", " + std::to_string(without_hash) + " senza SHA-1 esclusi";
    return {true, text + ")", JobEnd::Completed};
}

}  // namespace

bool write_manifest(const Settings& settings, const std::string& manifest_path,
                    EventQueue& events) {
    const std::string target = path_value(manifest_path);
    const ManifestOutcome first = write_destination_manifest(settings, target);
    if (!first.written) {
        if (first.on_logger) {
            events.put(EngineEvent::log(first.log));
        } else {
            report_line(events, first.log);
        }
        events.put(EngineEvent::status(first.status));
        return false;
    }
    report_line(events, first.log);
    if (settings.second_dest.empty()) {
        events.put(EngineEvent::status(JobEnd::Completed));
        return true;
    }
    // The second copy's manifest goes beside its own tree, under the same name, so that
    // `cd SECOND_DEST && sha1sum -c FILE` checks it.
    const std::string second_target =
        join_path(settings.second_dest, std::string(base_name(target)));
    const ManifestOutcome second =
        write_destination_manifest(second_copy_settings(settings), second_target);
    report_line(events, second.written ? second.log : "Seconda copia: " + second.log);
    events.put(EngineEvent::status(second.written ? JobEnd::Completed : second.status));
    return second.written;
}

}  // namespace tessivar
