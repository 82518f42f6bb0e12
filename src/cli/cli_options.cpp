#include "cli/cli_options.h"

#include <charconv>
#include <cmath>

namespace tessivar::cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: tessivar-cli [--config FILE] [--resume] [--json]\n"
    "                    [--converter-timeout SECONDS]\n"
    "\n"
    "Runs one backup job in the current directory with the settings of FILE and\n"
    "exits when the job has ended. A missing FILE is written with the defaults.\n"
    "\n"
    "Options:\n"
    "  --config FILE  configuration file (default: config.json)\n"
    "  --resume       resume a paused job (clears paused_job in FILE)\n"
    "  --json         print each event as one JSON array per line\n"
    "  --converter-timeout SECONDS\n"
    "                 end a conversion that runs longer (default: 1800); the file\n"
    "                 is reported as an error and converted again by the next run\n"
    "  -h, --help     print this text and exit\n"
    "\n"
    "Output: one line per event on standard output; a progress bar on standard\n"
    "error when it is a terminal. SIGINT or SIGTERM stops the job: files being\n"
    "processed are finished and recorded, queued files are left for the next run;\n"
    "conversions still running 5 seconds later are ended and recorded as errors.\n"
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

// The value of --converter-timeout: a number of seconds above zero.
std::optional<double> positive_seconds(const std::string& text) {
    double seconds = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    if (error != std::errc() || stop != end || !std::isfinite(seconds) || seconds <= 0.0)
        return std::nullopt;
    return seconds;
}

}  // namespace

ParsedArgs parse_args(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    const std::string config_prefix = "--config=";
    const std::string timeout_option = "--converter-timeout";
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
            if (i + 1 >= args.size() || args[i + 1].empty()) return refuse("--config needs a file");
            parsed.options.config = args[++i];
        } else if (arg.rfind(config_prefix, 0) == 0) {
            if (arg.size() == config_prefix.size()) return refuse("--config needs a file");
            parsed.options.config = arg.substr(config_prefix.size());
        } else if (arg == timeout_option || arg.rfind(timeout_option + "=", 0) == 0) {
            std::string value;
            if (arg == timeout_option) {
                if (i + 1 < args.size()) value = args[++i];
            } else {
                value = arg.substr(timeout_option.size() + 1);
            }
            parsed.options.converter_timeout_seconds = positive_seconds(value);
            if (!parsed.options.converter_timeout_seconds)
                return refuse(timeout_option + " needs a number of seconds above 0, not '" + value +
                              "'");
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
