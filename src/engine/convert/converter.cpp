/*
 * Finds the DNG converter and runs it, turning the raw result of run_process into trimmed texts
 * and an exit state. find_adobe_dng_converter settles which program to use, and run_converter
 * passes its limits on to the process layer. The caller hands the resulting end state, with the
 * same limits, to converter_end_note to get a text for a run that was cut short. No state is kept
 * between calls.
 */
#include "engine/convert/converter.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "engine/convert/wine_launcher.h"
#include "engine/fs/file_system.h"
#include "engine/process/output_text.h"
#include "engine/util/utf8.h"

namespace tessivar {

namespace {

bool exists(const std::string& path) {
    FileStatus status;
    return file_system().status(path, status, true) == 0;
}

// White space as Unicode counts it: blanks and controls of ASCII, the next line and no-break
// space, and the space, line and paragraph separators.
bool is_white_space(char32_t code) {
    return code == U' ' || (code >= U'\t' && code <= U'\r') || code == 0x85 || code == 0xa0 ||
           code == 0x1680 || (code >= 0x2000 && code <= 0x200a) || code == 0x2028 ||
           code == 0x2029 || code == 0x202f || code == 0x205f || code == 0x3000;
}

// UTF-8 text trimmed of surrounding white space.
std::string trimmed(const std::string& text) {
    // These starting values describe an empty range, so text that is all white space leaves begin
    // past end and yields an empty string. For " ab " the loop ends with begin 1 and end 3.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto character = decode_utf8(text, pos);
        // A byte that does not decode counts as one visible character: it is kept in the result,
        // and the loop still moves forward.
        const std::size_t length = character ? character->length : 1;
        if (!character || !is_white_space(character->code)) {
            begin = std::min(begin, pos);
            end = pos + length;
        }
        pos += length;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string();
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
    // A configured path that does not exist is no error here; the search goes on with the default
    // locations.
    if (!provided_path.empty() && exists(provided_path)) return provided_path;
    for (const auto& candidate : default_converter_locations()) {
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}

bool converter_can_take(const std::string& argument) {
    // Arguments go over as text: as UTF-8 on POSIX (through Wine too), as UTF-16 on Windows.
    return is_utf8(argument);
}

namespace {

std::string seconds_text(double seconds) {
    char digits[64];
    // The shortest digits that read back as the same number, whatever the locale: 30.0 becomes
    // "30" and 0.5 becomes "0.5". Such a text fits well within 64 characters, so the error code is
    // not looked at.
    const auto written = std::to_chars(digits, digits + sizeof digits, seconds);
    return std::string(digits, written.ptr);
}

}  // namespace

ConverterRun run_converter(const std::string& program, const std::vector<std::string>& arguments,
                           const ConverterLimits& limits,
                           const std::function<void()>& while_running) {
    const ProcessRun process = run_process(program, arguments, limits, while_running);
    ConverterRun run;
    run.exit_code = process.exit_code;
    // Trimming drops the line ends that programs leave after their last message; white space
    // inside the text stays.
    run.stdout_text = trimmed(process.stdout_text);
    run.stderr_text = trimmed(process.stderr_text);
    run.ended = process.ended;
    return run;
}

std::string converter_end_note(ConverterEnd ended, const ConverterLimits& limits) {
    switch (ended) {
        case ConverterEnd::TimedOut:
            return "converter timed out after " + seconds_text(limits.time_limit_seconds) + " s";
        case ConverterEnd::Stopped:
            return "converter ended: the job was stopped";
        // A converter that ended by itself needs no note and gets the empty string below, whatever
        // its exit code.
        case ConverterEnd::Exited:
            break;
    }
    return {};
}

}  // namespace tessivar
