// tessivar-cli: runs one backup job without a window, for cron jobs, NAS boxes and scripts.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/job_outcome.h"
#include "cli/runner.h"
#include "cli/verify_runner.h"

namespace {

int run(const std::vector<std::string>& arguments) {
    using tessivar::cli::ParsedArgs;
    tessivar::cli::prepare_console();
    const ParsedArgs parsed = tessivar::cli::parse_args(arguments);
    switch (parsed.action) {
        case ParsedArgs::Action::Help:
            std::cout << tessivar::cli::usage_text() << std::flush;
            return tessivar::cli::kExitClean;
        case ParsedArgs::Action::Version:
            std::cout << tessivar::cli::version_line() << std::endl;
            return tessivar::cli::kExitClean;
        case ParsedArgs::Action::UsageError:
            std::cerr << "tessivar-cli: " << parsed.error << "\n\n"
                      << tessivar::cli::usage_text() << std::flush;
            return tessivar::cli::kExitUsage;
        case ParsedArgs::Action::Run:
            break;
    }
    if (parsed.options.verify) return tessivar::cli::run_verify(parsed.options);
    if (parsed.options.manifest) return tessivar::cli::run_manifest(parsed.options);
    return tessivar::cli::run_backup(parsed.options);
}

}  // namespace

#ifdef _WIN32
// The wide arguments as the C runtime splits the command line, whatever the code page. Taking
// them from the runtime, not from the shell's CommandLineToArgvW, keeps shell32 (and the user32
// and gdi32 it brings, with their fonts) out of every start.
int wmain(int argc, wchar_t** argv) {
    return run(tessivar::cli::program_arguments(argc, argv));
}
#else
int main(int argc, char** argv) {
    return run(tessivar::cli::program_arguments(argc, argv));
}
#endif
