/*
 * Holds the command-line options as one constant table whose rows pair the spelling and help text
 * with a handler. A handler gets the value text and records it in the ParsedArgs it is given: in a
 * plain option field, in the action, or among the overrides that go with the run. It returns
 * nullopt on success and otherwise the reason for the refusal, worded without the option's name.
 * Numbers and lists go through readers that return a value or a refusal.
 */
#include "cli/option_table.h"

#include <array>
#include <filesystem>

#include "cli/duration_arg.h"
#include "cli/option_values.h"
#include "engine/fs/file_system.h"
#include "engine/util/paths.h"

namespace tessivar::cli {

namespace {

// The engine runs no more workers than this whatever the file says.
constexpr int kMostWorkers = 256;

using Refusal = std::optional<std::string>;

// The pointer leads into `read` itself, so the variant must outlive it. Null means that a value
// was read, and std::get<T> then cannot throw.
template <typename T>
const std::string* refusal_in(const ValueOrRefusal<T>& read) {
    return std::get_if<std::string>(&read);
}

// The handlers below add a key here only when their option is applied, so an option that was not
// given adds none.
ConfigRecord& settings(ParsedArgs& parsed) {
    return parsed.options.overrides.settings;
}

// Only an empty name is refused. Whether the file exists is not checked, since a missing one is no
// error for this option.
Refusal set_config(ParsedArgs& parsed, const std::string& file) {
    if (file.empty()) return "the file name is empty";
    parsed.options.config = fs_path(file);
    return std::nullopt;
}

// Takes no value, but keeps the unnamed second parameter so that the function fits the `apply`
// pointer all rows share.
Refusal set_resume(ParsedArgs& parsed, const std::string&) {
    parsed.options.resume = true;
    return std::nullopt;
}

// Unlike --resume, this is a configuration setting, so it goes into the settings record and not
// into a field of the options.
Refusal set_dry_run(ParsedArgs& parsed, const std::string&) {
    settings(parsed)["dry_run"] = true;
    return std::nullopt;
}

// "8" is stored as the int 8, while "0" and "257" come back as refusals and leave the settings
// untouched.
Refusal set_workers(ParsedArgs& parsed, const std::string& text) {
    const auto read = read_whole_number(text, 1, kMostWorkers);
    if (const auto* refusal = refusal_in(read)) return *refusal;
    settings(parsed)["workers"] = std::get<int>(read);
    return std::nullopt;
}

// An empty path, a failed status call and anything but a regular file, such as a folder, all give
// the same refusal. The order of the tests matters: `status.kind` is looked at only after the call
// has returned 0.
Refusal set_converter(ParsedArgs& parsed, const std::string& path) {
    FileStatus status;
    if (path.empty() || file_system().status(path, status, true) != 0 ||
        status.kind != FileKind::regular)
        return "no such file: '" + path + "'";
    // The setting's key differs from the option's name.
    settings(parsed)["adobe"] = path;
    return std::nullopt;
}

// Only an empty name is refused here; the folder itself is not looked up.
Refusal set_second_dest(ParsedArgs& parsed, const std::string& path) {
    if (path.empty()) return "the folder name is empty";
    settings(parsed)["second_dest"] = path;
    return std::nullopt;
}

// main tests this flag before the manifest, so verifying goes first if both are set.
Refusal set_verify(ParsedArgs& parsed, const std::string&) {
    parsed.options.verify = true;
    return std::nullopt;
}

// The result goes straight into the option and is tested there, so a refused text also overwrites
// a duration given earlier. Whether --verify was given too is not checked here.
Refusal set_max_duration(ParsedArgs& parsed, const std::string& text) {
    parsed.options.max_duration_seconds = parse_duration(text);
    if (!parsed.options.max_duration_seconds)
        return "'" + text + "' is no duration such as 90s, 10m or 2h";
    return std::nullopt;
}

Refusal set_cached(ParsedArgs& parsed, const std::string&) {
    parsed.options.cached = true;
    return std::nullopt;
}

Refusal set_manifest(ParsedArgs& parsed, const std::string& file) {
    if (file.empty()) return "the file name is empty";
    parsed.options.manifest = file;
    return std::nullopt;
}

// The timeout has its own field in the overrides, beside the settings record, and is a double, so
// "0.5" stays half a second.
Refusal set_converter_timeout(ParsedArgs& parsed, const std::string& text) {
    const auto read = read_positive_seconds(text);
    if (const auto* refusal = refusal_in(read)) return *refusal;
    parsed.options.overrides.converter_timeout_seconds = std::get<double>(read);
    return std::nullopt;
}

// All four keys are written, the false ones too, so the list states the whole choice instead of
// adding to it. "jpg,dng" sets copy_jpg_only and copy_dng to true, and copy_xmp_acr and
// copy_other_media to false; "none" sets all four to false.
Refusal set_copy(ParsedArgs& parsed, const std::string& list) {
    const auto read = read_copy_kinds(list);
    if (const auto* refusal = refusal_in(read)) return *refusal;
    const CopyKinds& kinds = std::get<CopyKinds>(read);
    settings(parsed)["copy_jpg_only"] = kinds.jpg;
    settings(parsed)["copy_xmp_acr"] = kinds.xmp;
    settings(parsed)["copy_dng"] = kinds.dng;
    settings(parsed)["copy_other_media"] = kinds.media;
    return std::nullopt;
}

Refusal set_quiet(ParsedArgs& parsed, const std::string&) {
    parsed.options.quiet = true;
    return std::nullopt;
}

Refusal set_json(ParsedArgs& parsed, const std::string&) {
    parsed.options.json = true;
    return std::nullopt;
}

// This and ask_version write the same field, so the one applied last stands.
Refusal ask_help(ParsedArgs& parsed, const std::string&) {
    parsed.action = ParsedArgs::Action::Help;
    return std::nullopt;
}

Refusal ask_version(ParsedArgs& parsed, const std::string&) {
    parsed.action = ParsedArgs::Action::Version;
    return std::nullopt;
}

// The array takes its size from the rows, so a new option needs only a row and a handler. An empty
// value_name marks an option without a value and must agree with the handler, since the flag
// handlers ignore the text they get.
constexpr std::array kOptions = {
    CommandOption{"--config", "", "FILE",
                  "configuration file (default: config.json);\n"
                  "a missing one is written with the defaults",
                  set_config},
    CommandOption{"--resume", "", "", "resume a paused job (clears paused_job)", set_resume},
    CommandOption{"--dry-run", "-n", "",
                  "report every file without converting or\n"
                  "copying it (a later real run still backs\n"
                  "it up)",
                  set_dry_run},
    CommandOption{"--workers", "", "N", "files processed at once, 1 to 256", set_workers},
    CommandOption{"--second-dest", "", "DIR",
                  "also copy everything to DIR, in the same\n"
                  "pass: the second copy (as SECOND_DEST)",
                  set_second_dest},
    CommandOption{"--converter", "", "PATH", "the DNG converter program to run", set_converter},
    CommandOption{"--converter-timeout", "", "SECONDS",
                  "end a conversion that runs longer than\n"
                  "this (default: 1800)",
                  set_converter_timeout},
    CommandOption{"--copy", "", "LIST",
                  "copy these kinds of file, and no others,\n"
                  "besides converting RAW files: a comma-\n"
                  "separated list of jpg, xmp (XMP/ACR\n"
                  "sidecars), dng (DNG files in the source)\n"
                  "and media (other media files), or none",
                  set_copy},
    CommandOption{"--quiet", "-q", "",
                  "print only errors and the summary: failed\n"
                  "files, error and warning lines, the\n"
                  "Risultato line and the final status",
                  set_quiet},
    CommandOption{"--json", "", "", "print each event as a JSON array per line", set_json},
    CommandOption{"--verify", "", "",
                  "re-read every output recorded for the\n"
                  "destination and compare its SHA-1 with the\n"
                  "recorded one: one result per output (ok,\n"
                  "missing, changed, unreadable); the next\n"
                  "backup redoes the bad ones",
                  set_verify},
    CommandOption{"--max-duration", "", "DURATION",
                  "with --verify: check the outputs verified\n"
                  "longest ago first and start no further one\n"
                  "after DURATION (90s, 10m, 2h, or plain\n"
                  "seconds); each run checks at least one",
                  set_max_duration},
    CommandOption{"--cached", "", "",
                  "with --verify: read the outputs through the\n"
                  "page cache instead of from the drive:\n"
                  "faster right after a backup, but a copy\n"
                  "still in memory can hide a bad sector",
                  set_cached},
    CommandOption{"--manifest", "", "FILE",
                  "write every recorded output as sha1sum\n"
                  "lines, so that cd DEST && sha1sum -c FILE\n"
                  "checks the backup without Tessivar",
                  set_manifest},
    CommandOption{"--help", "-h", "", "print this text and exit", ask_help},
    CommandOption{"--version", "", "", "print the version and exit", ask_version},
};

}  // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const CommandOption> option_table() {
    return kOptions;
}

}  // namespace tessivar::cli
