#include "cli/cli_options.h"

namespace tessivar::cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: tessivar-cli [--config FILE] [--resume] [--json]\n"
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
    "Output: one line per event on standard output; a progress bar on standard\n"
    "error when it is a terminal. SIGINT or SIGTERM stops the job: files being\n"
    "processed are finished and recorded, queued files are left for the next run.\n"
    "\n"
    "Exit status:\n"
    "  0   completed (or nothing to do) without errors\n"
    "  1   completed, at least one file failed\n"
    "  2   the job was refused or failed\n"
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
    return parsed;
}

std::string_view usage_text() {
    return kUsage;
}

}  // namespace tessivar::cli
