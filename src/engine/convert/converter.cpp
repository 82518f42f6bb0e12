#include "engine/convert/converter.h"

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

#include "engine/convert/wine_launcher.h"
#include "engine/fs/file_system.h"
#include "engine/util/system_error_text.h"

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
