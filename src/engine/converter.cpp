/*
 * Turns the configuration into a converter command line, finds the converter and runs it as a
 * child process. The option list comes from build_cli_options_from_config, which reads loosely
 * typed settings through text_of and side_limit_of and leaves out values it cannot use.
 * run_converter takes a program with finished arguments, blocks until the child ends and hands
 * back its exit code and both output texts. No state is kept between calls.
 */
#include "converter.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace tessivar {

namespace {

// stat follows links, so a folder counts as existing and a dangling link does not.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string trimmed(const QByteArray& bytes) {
    // Text in the platform's default encoding, trimmed of surrounding white space.
    return QString::fromLocal8Bit(bytes).trimmed().toStdString();
}

// A string goes out as it stands, because dump() would put JSON quotes around it and they would
// end up inside the option.
std::string text_of(const ConfigRecord& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_float()) return format_real(value.get<double>());
    return value.dump();
}

// A whole number above zero read from a side-limit setting, or nothing.
std::optional<long long> side_limit_of(const ConfigRecord& value) {
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        const double real = value.get<double>();
        // Casting a double outside the range of long long is undefined, so NaN, infinities and
        // anything beyond 9e18, just under the type's limit of about 9.22e18, stop here. What
        // passes loses its fraction: 1024.9 gives 1024.
        if (!std::isfinite(real) || std::fabs(real) > 9e18) return std::nullopt;
        return static_cast<long long>(std::trunc(real));
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (!value.is_string()) return std::nullopt;
    std::string text = value.get<std::string>();
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) return std::nullopt;
    // For " 1024 " first is 1 and the last kept index is 4, so 4 - 1 + 1 = 4 characters remain.
    text = text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
    std::size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    long long number = 0;
    // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, number);
    // The whole text must be the number: "1024px" stops at the "p" and is refused, as is a value
    // too large for long long.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return number;
}

}  // namespace

std::vector<std::string> default_converter_locations() {
    return {
        R"(C:\Program Files\Adobe\Adobe DNG Converter\Adobe DNG Converter.exe)",
        R"(C:\Program Files\Adobe\Adobe DNG Converter.exe)",
        R"(C:\Program Files (x86)\Adobe\Adobe DNG Converter\Adobe DNG Converter.exe)",
    };
}

// A provided path that does not exist is no error: the search goes on through the standard
// locations, and the first one present wins.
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
    // Only the exact string "lossy" selects lossy compression; a missing key, another type or
    // another spelling gives "-c".
    const bool lossy = compress && compress->is_string() && compress->get<std::string>() == "lossy";
    options.emplace_back(lossy ? "-lossy" : "-c");

    if (setting_on(cfg, "embed_raw", false)) options.emplace_back("-e");
    // The version is joined to its flag in one argument, so "1.4" becomes "-dng1.4". The side
    // limit below takes two arguments instead: 2048 becomes "-side" and "2048".
    if (const ConfigRecord* v = value_of("dng_version"); v && truth_value(*v)) {
        options.push_back("-dng" + text_of(*v));
    }
    if (const ConfigRecord* v = value_of("cr_version"); v && truth_value(*v)) {
        options.push_back("-cr" + text_of(*v));
    }
    if (const ConfigRecord* v = value_of("side_limit"); v && truth_value(*v)) {
        if (auto side = side_limit_of(*v); side && *side > 0) {
            options.emplace_back("-side");
            options.push_back(std::to_string(*side));
        }
    }
    if (setting_on(cfg, "fast_load", true)) options.emplace_back("-fl");
    if (setting_on(cfg, "mp", false)) options.emplace_back("-mp");

    // A missing key means "p1", while a value that is not a string, or is an unknown one such as
    // "p3", adds no preview option at all.
    const ConfigRecord* preview = value_of("preview");
    const std::string preview_text =
        preview == nullptr ? "p1" : (preview->is_string() ? preview->get<std::string>() : "");
    if (preview_text == "p0" || preview_text == "p1" || preview_text == "p2") {
        options.push_back("-" + preview_text);
    }
    return options;
}

// run_converter passes arguments through QString, so a name whose bytes do not survive decoding
// and encoding would reach the converter as a different name. Comparing the round trip with the
// original bytes detects that beforehand.
bool converter_can_take(const std::string& argument) {
    const QByteArray bytes(argument.data(), static_cast<qsizetype>(argument.size()));
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

ConverterRun run_converter(const std::string& program, const std::vector<std::string>& arguments) {
    QStringList qt_arguments;
    qt_arguments.reserve(static_cast<qsizetype>(arguments.size()));
    for (const auto& argument : arguments)
        qt_arguments << QFile::decodeName(argument.c_str());

    QProcess process;
    process.setProgram(QFile::decodeName(program.c_str()));
    process.setArguments(qt_arguments);
    // A converter that reads its input gets end of file at once instead of waiting on the
    // terminal.
    process.setStandardInputFile(QProcess::nullDevice());
#ifndef _WIN32
    // Its own process group: a Ctrl-C in the terminal stops the job (which lets the files in
    // process finish), not the conversions themselves.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    process.start(QIODevice::ReadOnly);
    // Failure to start throws, whereas a converter that starts and then fails is reported through
    // exit_code.
    if (!process.waitForStarted(-1)) {
        throw std::runtime_error(process.errorString().toStdString() + ": '" + program + "'");
    }
    // The wait has no time limit. QProcess collects both output channels meanwhile, so a talkative
    // converter does not stall on a full pipe.
    process.waitForFinished(-1);

    ConverterRun run;
    // A converter killed by a signal has no exit status of its own: report it as -1.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.stdout_text = trimmed(process.readAllStandardOutput());
    run.stderr_text = trimmed(process.readAllStandardError());
    return run;
}

}  // namespace tessivar
