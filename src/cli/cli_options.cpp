#include "cli/cli_options.h"

#include "cli/duration_arg.h"

namespace tessivar::cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: tessivar-cli [--config FILE] [--resume] [--json]\n"
    "       tessivar-cli --verify [--max-duration DURATION] [--cached] [--config FILE]\n"
    "                    [--json]\n"
    "       tessivar-cli --manifest FILE [--config FILE] [--json]\n"
    "\n"
    "Runs one backup job in the current directory with the settings of FILE and\n"
    "exits when the job has ended. A missing FILE is written with the defaults.\n"
    "\n"
    "Options:\n"
    "  --config FILE  configuration file (default: config.json)\n"
    "  --resume       resume a paused job (clears paused_job in FILE)\n"
    "  --json         print each event as one JSON array per line\n"
    "  -h, --help     print this text and exit\n"
    "\n"
    "  --verify       re-read every output recorded for the destination and compare\n"
    "                 its SHA-1 with the recorded one: one result per output (ok,\n"
    "                 missing, changed, unreadable); the next backup redoes the bad\n"
    "  --max-duration DURATION\n"
    "                 with --verify: check the outputs verified longest ago first and\n"
    "                 start no further one after DURATION (90s, 10m, 2h, or plain\n"
    "                 seconds); each run checks at least one\n"
    "  --cached       with --verify: read the outputs through the page cache instead of\n"
    "                 from the drive: faster right after a backup, but a copy still\n"
    "                 in memory can hide a bad sector\n"
    "  --manifest FILE\n"
    "                 write every recorded output as sha1sum lines, so that\n"
    "                 cd DEST && sha1sum -c FILE checks the backup without Tessivar\n"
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
    "  64  usage error\n";

ParsedArgs refuse(std::string why) {
    ParsedArgs parsed;
    parsed.action = ParsedArgs::Action::UsageError;
    parsed.error = std::move(why);
    return parsed;
}

}  // namespace

ParsedArgs parse_args(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    const std::string config_prefix = "--config=";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            parsed.action = ParsedArgs::Action::Help;
            return parsed;
        } else if (arg == "--resume") {
            parsed.options.resume = true;
        } else if (arg == "--json") {
            parsed.options.json = true;
        } else if (arg == "--config") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return refuse("--config needs a file");
            parsed.options.config = args[++i];
        } else if (arg == "--verify") {
            parsed.options.verify = true;
        } else if (arg == "--cached") {
            parsed.options.cached = true;
        } else if (arg == "--max-duration" || arg.rfind("--max-duration=", 0) == 0) {
            std::string value;
            if (arg.size() > 14) {
                value = arg.substr(15);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            parsed.options.max_duration_seconds = parse_duration(value);
            if (!parsed.options.max_duration_seconds)
                return refuse("--max-duration needs a duration such as 90s, 10m or 2h");
        } else if (arg == "--manifest" || arg.rfind("--manifest=", 0) == 0) {
            const std::string value =
                arg.size() > 10 ? arg.substr(11) : (i + 1 < args.size() ? args[++i] : "");
            if (value.empty())
                return refuse("--manifest needs a file");
            parsed.options.manifest = value;
        } else if (arg.rfind(config_prefix, 0) == 0) {
            if (arg.size() == config_prefix.size())
                return refuse("--config needs a file");
            parsed.options.config = arg.substr(config_prefix.size());
        } else if (!arg.empty() && arg[0] == '-') {
            return refuse("unknown option: " + arg);
        } else {
            return refuse("unexpected argument: " + arg);
        }
    }
    const CliOptions& options = parsed.options;
    if ((options.max_duration_seconds || options.cached) && !options.verify)
        return refuse("--max-duration and --cached go with --verify");
    if (options.verify && options.manifest)
        return refuse("--verify and --manifest are separate runs");
    if (options.resume && (options.verify || options.manifest))
        return refuse("--resume goes with a backup, not with --verify or --manifest");
    return parsed;
}

std::string_view usage_text() {
    return kUsage;
}

}  // namespace tessivar::cli
