/*
 * Turns the program's arguments into a ParsedArgs and builds the help text. parse_args() reads the
 * arguments once from left to right: each option is looked up in option_table() and its entry's
 * apply() changes the ParsedArgs, while the other arguments are only collected. The folders are
 * checked and stored after that loop, and rules between options come last, so none of these
 * depends on the order in which things were typed. The first problem met ends the reading with a
 * UsageError. The help text draws on the same option table, so the options it lists are those the
 * parser accepts.
 */
#include "cli/cli_options.h"

#include <algorithm>

#include "cli/option_table.h"
#include "engine/fs/file_system.h"
#include "tessivar_version.h"

namespace tessivar::cli {

namespace {

// Ends with the "Options:" heading because build_usage() puts the rows of the option table
// directly after it.
constexpr std::string_view kUsageHead =
    "Usage: tessivar-cli [OPTIONS] [SOURCE DEST [SECOND_DEST]]\n"
    "       tessivar-cli --verify [--max-duration DURATION] [--cached] [OPTIONS]\n"
    "       tessivar-cli --manifest FILE [OPTIONS]\n"
    "\n"
    "Runs one backup job in the current directory and exits when it has ended.\n"
    "The settings come from the configuration file; SOURCE, DEST and the options\n"
    "below take their place for this run only and are never written back to it.\n"
    "\n"
    "Arguments (SOURCE and DEST both or neither):\n"
    "  SOURCE       folder whose tree is backed up; it must exist\n"
    "  DEST         folder under which the tree is rebuilt\n"
    "  SECOND_DEST  folder that gets a second copy of the same tree, in the\n"
    "               same pass: the source is read once for both\n"
    "\n"
    "Options:\n";

// Starts with an empty line to part it from the last option row, which ends in a single newline.
constexpr std::string_view kUsageTail =
    "\n"
    "Output: one line per event on standard output; a progress bar on standard\n"
    "error when it is a terminal. SIGINT or SIGTERM stops the job: files being\n"
    "processed are finished and recorded, queued files are left for the next run.\n"
    "\n"
    "Exit status:\n"
    "  0   completed (or nothing to do) without errors; --verify: every output\n"
    "      checked was as recorded\n"
    "  1   completed, at least one file failed; --verify: at least one output was\n"
    "      missing, changed or unreadable\n"
    "  2   the job was refused or failed; --verify, --manifest: no destination folder,\n"
    "      no output recorded for it yet, or the state file could not be used\n"
    "  3   interrupted by SIGINT or SIGTERM\n"
    "  64  usage error\n"
    "\n"
    "Examples:\n"
    "  # back up a card reader's pictures, copying JPEG files and sidecars too\n"
    "  tessivar-cli --copy jpg,xmp /media/card/DCIM ~/Pictures/backup\n"
    "\n"
    "  # two copies before the card is formatted: to a USB drive and to the NAS\n"
    "  tessivar-cli /media/card/DCIM /media/usb/photos /mnt/nas/photos\n"
    "\n"
    "  # crontab: every night at 02:30, mail only errors and the summary\n"
    "  30 2 * * * cd ~/tessivar && tessivar-cli --quiet ~/Pictures /srv/backup\n"
    "\n"
    "  # to a NAS share mounted at /mnt/nas, two files at a time\n"
    "  tessivar-cli --workers 2 --copy jpg,xmp,media ~/Pictures /mnt/nas/photos\n"
    "\n"
    "  # on the NAS itself, over ssh, with its own converter\n"
    "  tessivar-cli --converter /opt/dng/dng-converter /volume1/photo /volume1/bak\n";

// Starts from a fresh ParsedArgs, so settings and flags applied before the refusal are dropped
// with it.
ParsedArgs refuse(std::string why) {
    ParsedArgs parsed;
    parsed.action = ParsedArgs::Action::UsageError;
    parsed.error = std::move(why);
    return parsed;
}

// Names must match in full: neither abbreviations nor several short options in one argument are
// understood. The returned pointer is used after this function ends, so option_table() has to give
// access to storage that lasts.
const CommandOption* find_option(std::string_view written) {
    const auto options = option_table();
    const auto found =
        std::find_if(options.begin(), options.end(), [&](const CommandOption& option) {
            return option.name == written ||
                   (!option.short_name.empty() && option.short_name == written);
        });
    return found == options.end() ? nullptr : &*found;
}

// SOURCE and DEST, when given, take the place of the file's source and dest, and SECOND_DEST of
// its second copy's folder.
ParsedArgs take_folders(ParsedArgs parsed, const std::vector<std::string>& folders) {
    // With no folders the overrides stay as the options left them, and the configuration file's
    // folders apply.
    if (folders.empty()) return parsed;
    if (folders.size() == 1) return refuse("SOURCE and DEST go together: DEST is missing");
    // folders[3] is the first argument too many, so that is the one the message names.
    if (folders.size() > 3) return refuse("unexpected argument: " + folders[3]);
    const std::string& source = folders[0];
    const std::string& dest = folders[1];
    if (source.empty()) return refuse("SOURCE: the folder name is empty");
    FileStatus status;
    // A path that exists but is not a folder gets the same refusal as one that does not exist.
    if (file_system().status(source, status, true) != 0 || status.kind != FileKind::folder)
        return refuse("SOURCE: no such folder: '" + source + "'");
    // Unlike SOURCE, DEST is not looked up here, so a folder that does not exist yet passes.
    if (dest.empty()) return refuse("DEST: the folder name is empty");
    parsed.options.overrides.settings["source"] = source;
    parsed.options.overrides.settings["dest"] = dest;
    if (folders.size() == 3) {
        if (folders[2].empty()) return refuse("SECOND_DEST: the folder name is empty");
        // All options have been applied by now, so the clash is found whether --second-dest was
        // written before or after the folders.
        if (parsed.options.overrides.settings.contains("second_dest"))
            return refuse("SECOND_DEST and --second-dest name the same thing: give one");
        parsed.options.overrides.settings["second_dest"] = folders[2];
    }
    return parsed;
}

// The four spaces take the room of a two-character short name and its ", ", which keeps the long
// names in line.
std::string option_column(const CommandOption& option) {
    std::string column = option.short_name.empty() ? "    " : std::string(option.short_name) + ", ";
    column += option.name;
    if (!option.value_name.empty()) {
        column += ' ';
        column += option.value_name;
    }
    return column;
}

// Goes over the table twice, since the help column can only be placed once the widest option
// column is known.
std::string build_usage() {
    std::size_t width = 0;
    for (const CommandOption& option : option_table())
        width = std::max(width, option_column(option).size());
    // The help text starts after two spaces, the padded column and two more: with a width of 30,
    // at offset 34.
    const std::string indent(2 + width + 2, ' ');
    std::string text(kUsageHead);
    for (const CommandOption& option : option_table()) {
        std::string column = option_column(option);
        column.resize(width, ' ');
        text += "  " + column + "  ";
        for (const char c : option.help) {
            text += c;
            // A help text of several lines carries its own newlines; the indent sets each
            // following line under the first.
            if (c == '\n') text += indent;
        }
        text += '\n';
    }
    text += kUsageTail;
    return text;
}

}  // namespace

ParsedArgs parse_args(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    std::vector<std::string> folders;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" are too short to be options and count as folders, as
        // does everything after "--".
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            folders.push_back(arg);
            continue;
        }
        // Only the first "--" is swallowed; a later one is taken as a folder name.
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // Only long options are split at '='. "--max-duration=10m" gives the name "--max-duration"
        // and the value "10m"; without '=' the npos makes substr() return the whole argument.
        const auto equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string written = arg.substr(0, equals);
        const CommandOption* option = find_option(written);
        if (option == nullptr) return refuse("unknown option: " + written);

        std::string value;
        // An empty value_name marks an option that is a plain switch.
        if (option->value_name.empty()) {
            if (equals != std::string::npos)
                return refuse(std::string(option->name) + " takes no value");
        } else if (equals != std::string::npos) {
            // The value may be empty here, as in "--name="; whether that is acceptable is left to
            // the option's apply().
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value even if it starts with '-', and advancing i
            // keeps the loop from reading it again.
            value = args[++i];
        } else {
            return refuse(std::string(option->name) + " needs " + std::string(option->value_name));
        }
        // apply() returns the reason for a refusal, or nothing when the value was taken.
        if (auto refusal = option->apply(parsed, value))
            return refuse(std::string(option->name) + ": " + *refusal);
        // Once an option sets another action, such as Help, the rest is not read: neither a later
        // unknown option nor the folders can then cause an error.
        if (parsed.action != ParsedArgs::Action::Run) return parsed;
    }
    parsed = take_folders(std::move(parsed), folders);
    if (parsed.action != ParsedArgs::Action::Run) return parsed;
    const CliOptions& options = parsed.options;
    // Tests whether a duration was given, not its value, because max_duration_seconds is an
    // optional.
    if ((options.max_duration_seconds || options.cached) && !options.verify)
        return refuse("--max-duration and --cached go with --verify");
    if (options.verify && options.manifest)
        return refuse("--verify and --manifest are separate runs");
    if (options.resume && (options.verify || options.manifest))
        return refuse("--resume goes with a backup, not with --verify or --manifest");
    return parsed;
}

// The text is built on the first call and kept in a static, so the returned view stays valid after
// the call.
std::string_view usage_text() {
    static const std::string usage = build_usage();
    return usage;
}

// The two literals are joined by the compiler, so TESSIVAR_VERSION must be a macro for a string
// literal.
std::string version_line() {
    return "tessivar-cli " TESSIVAR_VERSION;
}

}  // namespace tessivar::cli
