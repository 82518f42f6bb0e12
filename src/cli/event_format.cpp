/*
 * Turns engine events into single lines, either for people or as JSON. text_line() passes names,
 * notes and messages through append_one_line(), which escapes whatever could break the line or
 * steer a terminal. json_line() builds an array that starts with the event's kind and leaves the
 * escaping to the JSON library. Progress has a JSON form but no text line.
 */
#include "cli/event_format.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "engine/util/utf8.h"

namespace tessivar::cli {

namespace {

// Changes only a to z, whatever the locale; the bytes of other UTF-8 characters pass unchanged.
std::string upper_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    });
    return text;
}

// Writes the highest digit first: 0x1b with two digits takes shifts 4 and 0 and gives "1b". Bits
// above the given digits are dropped.
void append_hex(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += HEX[(value >> shift) & 0xf];
}

// Names and notes may hold any bytes; escaping control characters keeps each event on one line
// and keeps terminal control sequences in file names from acting on the terminal. Bytes that are
// no UTF-8 are escaped too, since a terminal may take some of them as C1 controls.
void append_one_line(std::string& out, std::string_view text) {
    // Plain text, the common case, is appended whole without decoding. DEL (0x7f) is left out of
    // the range because it needs escaping.
    const bool plain_ascii = std::all_of(text.begin(), text.end(),
                                         [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
    if (plain_ascii) {
        out += text;
        return;
    }
    for (std::size_t pos = 0; pos < text.size();) {
        const auto character = decode_utf8(text, pos);
        // Only one byte is skipped, so decoding starts again at the next one and a valid character
        // after a bad byte is kept.
        if (!character) {
            append_hex(out, "\\x", static_cast<unsigned char>(text[pos]), 2);
            ++pos;
            continue;
        }
        // A backslash in the text is not escaped, so the result is meant for reading and cannot be
        // turned back into the original bytes.
        const char32_t code = character->code;
        if (code == U'\n') {
            out += "\\n";
        } else if (code == U'\r') {
            out += "\\r";
        } else if (code == U'\t') {
            out += "\\t";
        } else if (code < 0x20 || code == 0x7f) {
            append_hex(out, "\\x", static_cast<unsigned>(code), 2);
        } else if (code >= 0x80 && code <= 0x9f) {
            append_hex(out, "\\u", static_cast<unsigned>(code), 4);
        } else {
            // Copies the character's original bytes rather than encoding the code point again.
            out.append(text, pos, character->length);
        }
        pos += character->length;
    }
}

std::string one_line(std::string_view text) {
    std::string out;
    append_one_line(out, text);
    return out;
}

std::string result_line(const FileResult& result) {
    std::string line = upper_ascii(std::string(outcome_word(result.status)));
    line += ": ";
    append_one_line(line, result.src);
    line += " -> ";
    append_one_line(line, result.note);
    line += " (";
    line += format_one_decimal(result.duration);
    line += "s)";
    return line;
}

// Each kind has a fixed order of elements, which readers of the output find by position. Log
// leaves the switch for the shared return at the end.
nlohmann::json json_of(const EngineEvent& event) {
    const std::string kind(event_kind_name(event.kind));
    switch (event.kind) {
        case EventKind::Progress:
            return nlohmann::json::array({kind, event.processed, event.total});
        case EventKind::Result: {
            const FileResult& r = event.result;
            return nlohmann::json::array({kind, r.src, r.rel_folder,
                                          std::string(outcome_word(r.status)), r.note, r.duration});
        }
        case EventKind::Status:
            return nlohmann::json::array({kind, std::string(job_end_text(event.end))});
        case EventKind::Log:
            break;
    }
    return nlohmann::json::array({kind, event.text});
}

}  // namespace

std::string format_one_decimal(double seconds) {
    // The largest double has 309 digits before the point; with sign, point and one decimal that
    // makes 312 characters.
    std::array<char, 512> buffer{};  // room for any double in fixed notation
    // to_chars() ignores the locale, so the decimal sign is a point everywhere. It writes no
    // closing null, hence the string is built from the two pointers.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                            std::chars_format::fixed, 1);
    if (error != std::errc()) return "0.0";
    return {buffer.data(), end};
}

std::optional<std::string> text_line(const EngineEvent& event) {
    switch (event.kind) {
        case EventKind::Log:
            return one_line(event.text);
        case EventKind::Status: {
            std::string line = "STATUS: ";
            append_one_line(line, job_end_text(event.end));
            return line;
        }
        case EventKind::Result:
            return result_line(event.result);
        // Nothing is returned for progress, so the caller has to handle an event without a line.
        case EventKind::Progress:
            break;
    }
    return std::nullopt;
}

std::string json_line(const EngineEvent& event) {
    // The indent of -1 keeps the array on one line, and false leaves non-ASCII characters as
    // UTF-8. File names may hold bytes that are no UTF-8: "replace" writes U+FFFD for them, where
    // the default handler would throw.
    return json_of(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tessivar::cli
