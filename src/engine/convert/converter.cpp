#include "converter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "fs/file_system.h"
#include "system_error_text.h"
#include "wine_launcher.h"

namespace tessivar {

namespace {

bool exists(const std::string& path) {
    FileStatus status;
    return file_system().status(path, status, true) == 0;
}

std::string trimmed(const QByteArray& bytes) {
    // Text in the platform's default encoding, trimmed of surrounding white space.
    return QString::fromLocal8Bit(bytes).trimmed().toStdString();
}

std::string text_of(const ConfigRecord& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_float()) return format_real(value.get<double>());
    return value.dump();
}

constexpr std::string_view BLANKS = " \t\n\r\f\v";

// The decimal digits of a whole number above zero written in `text` (an optional sign and blanks
// around it allowed), without sign or leading zeros. The digits stay text so that a number of any
// length reaches the converter exactly as written.
std::optional<std::string> positive_digits(std::string_view text) {
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
    if (negative || text.empty()) return std::nullopt;
    return std::string(text);
}

// A side-limit setting as the decimal text of a whole number above zero, or nothing. A real
// is cut to its whole part.
std::optional<std::string> side_limit_of(const ConfigRecord& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > 0 ? std::optional(std::to_string(number)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number > 0 ? std::optional(std::to_string(number)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double whole = std::trunc(value.get<double>());
        if (!std::isfinite(whole) || whole < 1.0) return std::nullopt;
        // Fixed notation without fraction digits writes every digit of the whole part, however
        // large it is.
        char digits[400];
        const auto written =
            std::to_chars(digits, digits + sizeof digits, whole, std::chars_format::fixed, 0);
        return std::string(digits, written.ptr);
    }
    if (value.is_boolean())
        return value.get<bool>() ? std::optional<std::string>("1") : std::nullopt;
    if (value.is_string()) return positive_digits(value.get<std::string>());
    return std::nullopt;
}

// The failure of a converter that cannot be started, worded like the engine's other system
// errors.
std::system_error start_failure(const std::string& program) {
    FileStatus status;
    if (const int error = file_system().status(program, status, true))
        return os_error(error, program);
    if (status.kind == FileKind::folder || ::access(program.c_str(), X_OK) != 0) {
        return os_error(EACCES, program);
    }
    return os_error(ENOEXEC, program);
}

}  // namespace

std::vector<std::string> default_converter_locations() {
    std::vector<std::string> locations{
        R"(C:\Program Files\Adobe\Adobe DNG Converter\Adobe DNG Converter.exe)",
        R"(C:\Program Files\Adobe\Adobe DNG Converter.exe)",
        R"(C:\Program Files (x86)\Adobe\Adobe DNG Converter\Adobe DNG Converter.exe)",
    };
    const auto elsewhere = converter_locations_outside_windows();
    locations.insert(locations.end(), elsewhere.begin(), elsewhere.end());
    return locations;
}

std::optional<std::string> find_adobe_dng_converter(const std::string& provided_path) {
    if (!provided_path.empty() && exists(provided_path)) return provided_path;
    for (const auto& candidate : default_converter_locations()) {
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> build_cli_options_from_config(const ConfigRecord& cfg) {
    auto value_of = [&cfg](const char* key) -> const ConfigRecord* {
        auto it = cfg.find(key);
        return it == cfg.end() ? nullptr : &*it;
    };
    std::vector<std::string> options;

    const ConfigRecord* compress = value_of("compress_type");
    const bool lossy = compress && compress->is_string() && compress->get<std::string>() == "lossy";
    options.emplace_back(lossy ? "-lossy" : "-c");

    if (setting_on(cfg, "embed_raw", false)) options.emplace_back("-e");
    if (const ConfigRecord* v = value_of("dng_version"); v && truth_value(*v)) {
        options.push_back("-dng" + text_of(*v));
    }
    if (const ConfigRecord* v = value_of("cr_version"); v && truth_value(*v)) {
        options.push_back("-cr" + text_of(*v));
    }
    if (const ConfigRecord* v = value_of("side_limit"); v && truth_value(*v)) {
        if (auto side = side_limit_of(*v)) {
            options.emplace_back("-side");
            options.push_back(std::move(*side));
        }
    }
    if (setting_on(cfg, "fast_load", true)) options.emplace_back("-fl");
    if (setting_on(cfg, "mp", false)) options.emplace_back("-mp");

    const ConfigRecord* preview = value_of("preview");
    const std::string preview_text =
        preview == nullptr ? "p1" : (preview->is_string() ? preview->get<std::string>() : "");
    if (preview_text == "p0" || preview_text == "p1" || preview_text == "p2") {
        options.push_back("-" + preview_text);
    }
    return options;
}

bool converter_can_take(const std::string& argument) {
    const QByteArray bytes(argument.data(), static_cast<qsizetype>(argument.size()));
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

namespace {

using Clock = std::chrono::steady_clock;

// How often a running conversion looks at its limits.
constexpr std::chrono::milliseconds LIMITS_POLL{100};

std::string seconds_text(double seconds) {
    char digits[64];
    const auto written = std::to_chars(digits, digits + sizeof digits, seconds);
    return std::string(digits, written.ptr);
}

// Waits for the converter's end, or for the limit that ends it first.
ConverterEnd wait_within_limits(QProcess& process, const ConverterLimits& limits,
                                Clock::time_point started) {
    std::optional<Clock::time_point> stop_deadline;
    for (;;) {
        const auto now = Clock::now();
        const double left =
            limits.time_limit_seconds - std::chrono::duration<double>(now - started).count();
        if (left <= 0.0) return ConverterEnd::TimedOut;
        if (!stop_deadline && limits.stop != nullptr && limits.stop->load()) {
            stop_deadline = now + limits.stop_grace;
        }
        if (stop_deadline && now >= *stop_deadline) return ConverterEnd::Stopped;

        auto slice = LIMITS_POLL;
        if (left * 1000.0 < static_cast<double>(slice.count())) {
            slice = std::chrono::milliseconds(static_cast<long>(std::ceil(left * 1000.0)));
        }
        if (stop_deadline) {
            slice =
                std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(*stop_deadline - now));
        }
        slice = std::max(slice, std::chrono::milliseconds(1));
        if (process.waitForFinished(static_cast<int>(slice.count())) ||
            process.state() == QProcess::NotRunning) {
            return ConverterEnd::Exited;
        }
    }
}

// Ends the converter with everything it started: SIGTERM to its process group, then SIGKILL
// to whatever of the group is left after `term_grace`.
void end_process_group(QProcess& process, std::chrono::milliseconds term_grace) {
    // Taken now: a finished QProcess reports 0, and a signal to group 0 is one to our own.
    const auto group = static_cast<pid_t>(process.processId());
    if (group <= 0) return;
    ::kill(-group, SIGTERM);
    process.waitForFinished(static_cast<int>(term_grace.count()));
    ::kill(-group, SIGKILL);
    process.waitForFinished(-1);
}

}  // namespace

ConverterRun run_converter(const std::string& program, const std::vector<std::string>& arguments,
                           const ConverterLimits& limits,
                           const std::function<void()>& while_running) {
    QStringList qt_arguments;
    qt_arguments.reserve(static_cast<qsizetype>(arguments.size()));
    for (const auto& argument : arguments)
        qt_arguments << QFile::decodeName(argument.c_str());

    QProcess process;
    process.setProgram(QFile::decodeName(program.c_str()));
    process.setArguments(qt_arguments);
    process.setStandardInputFile(QProcess::nullDevice());
#ifndef _WIN32
    // Its own process group: a Ctrl-C in the terminal stops the job (which lets the files in
    // process finish), not the conversions themselves, and a hung converter is ended together
    // with every process it started.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::setpgid(0, 0);
#ifdef __linux__
        // Killed when the thread that starts it ends, which waits for it: so when the runner or
        // the window dies, even by SIGKILL. A parent that died before this took effect is seen
        // in the parent process id.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
#endif
    });
#endif
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) throw start_failure(program);
    const auto started = Clock::now();
    if (while_running) while_running();

    ConverterRun run;
    run.ended = wait_within_limits(process, limits, started);
    if (run.ended != ConverterEnd::Exited) end_process_group(process, limits.term_grace);

    // A converter killed by a signal has no exit status of its own: report it as -1.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.stdout_text = trimmed(process.readAllStandardOutput());
    run.stderr_text = trimmed(process.readAllStandardError());
    return run;
}

std::string converter_end_note(ConverterEnd ended, const ConverterLimits& limits) {
    switch (ended) {
        case ConverterEnd::TimedOut:
            return "converter timed out after " + seconds_text(limits.time_limit_seconds) + " s";
        case ConverterEnd::Stopped:
            return "converter ended: the job was stopped";
        case ConverterEnd::Exited:
            break;
    }
    return {};
}

}  // namespace tessivar
