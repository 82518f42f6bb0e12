#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/settings/config.h"
#include "engine/util/utf8.h"

// The configuration file is written by hand rather than with nlohmann's dump(): its layout of
// empty containers, its real numbers and its escapes differ from the file format in small ways.

namespace tessivar {

namespace {

using Json = nlohmann::ordered_json;

constexpr char32_t REPLACEMENT_CHARACTER = 0xfffd;

// value = digits[0].digits[1..] x 10^exponent, with the fewest digits that read back to value.
struct ShortestDecimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

ShortestDecimal shortest_decimal(double value) {
    // to_chars without a precision gives the shortest round-trip form, here as "-d.ddde+XX".
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e_pos = text.find('e');

    ShortestDecimal decimal;
    for (char c : text.substr(0, e_pos)) {
        if (c == '-') {
            decimal.negative = true;
        } else if (c != '.') {
            decimal.digits += c;
        }
    }
    std::string_view exponent_text = text.substr(e_pos + 1);
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(),
                    decimal.exponent);
    return decimal;
}

// 12345.5, 1.0, 0.0001: always with a decimal point and at least one digit after it.
std::string fixed_notation(const std::string& digits, int exponent) {
    const auto point = static_cast<std::size_t>(exponent + 1);
    if (exponent < 0) {
        return "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    if (digits.size() <= point) {
        return digits + std::string(point - digits.size(), '0') + ".0";
    }
    return digits.substr(0, point) + "." + digits.substr(point);
}

// 1e-05, 1.5e+16, 1e+300: the exponent with its sign and at least two digits.
std::string exponent_notation(const std::string& digits, int exponent) {
    std::string out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    return out + std::to_string(magnitude);
}

void append_u_escape(std::string& out, std::uint32_t unit) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u";
    out += HEX[(unit >> 12) & 0xf];
    out += HEX[(unit >> 8) & 0xf];
    out += HEX[(unit >> 4) & 0xf];
    out += HEX[unit & 0xf];
}

// Decodes the character at `text[pos]` and advances `pos` past it. A byte that starts no
// well-formed sequence decodes as U+FFFD and consumes that byte alone: writing the configuration
// must not fail because of a file name, and the file must stay valid JSON.
char32_t next_character(std::string_view text, std::size_t& pos) {
    if (auto character = decode_utf8(text, pos)) {
        pos += character->length;
        return character->code;
    }
    ++pos;
    return REPLACEMENT_CHARACTER;
}

void append_character(std::string& out, char32_t code) {
    switch (code) {
        case U'"':
            out += "\\\"";
            return;
        case U'\\':
            out += "\\\\";
            return;
        case U'\b':
            out += "\\b";
            return;
        case U'\f':
            out += "\\f";
            return;
        case U'\n':
            out += "\\n";
            return;
        case U'\r':
            out += "\\r";
            return;
        case U'\t':
            out += "\\t";
            return;
        default:
            break;
    }
    if (code >= 0x20 && code < 0x7f) {
        out += static_cast<char>(code);
    } else if (code <= 0xffff) {
        append_u_escape(out, code);
    } else {
        const std::uint32_t offset = code - 0x10000;
        append_u_escape(out, 0xd800 + (offset >> 10));
        append_u_escape(out, 0xdc00 + (offset & 0x3ff));
    }
}

void append_text(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t pos = 0; pos < text.size();) {
        append_character(out, next_character(text, pos));
    }
    out += '"';
}

void append_indent(std::string& out, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

class Writer {
public:
    explicit Writer(std::string_view line_ending) : line_ending_(line_ending) {}

    std::string take() { return std::move(out_); }

    void value(const Json& json, int depth) {
        switch (json.type()) {
            case Json::value_t::object:
                object(json, depth);
                return;
            case Json::value_t::array:
                array(json, depth);
                return;
            case Json::value_t::string:
                append_text(out_, json.get_ref<const std::string&>());
                return;
            case Json::value_t::boolean:
                out_ += json.get<bool>() ? "true" : "false";
                return;
            case Json::value_t::number_integer:
                out_ += std::to_string(json.get<std::int64_t>());
                return;
            case Json::value_t::number_unsigned:
                out_ += std::to_string(json.get<std::uint64_t>());
                return;
            case Json::value_t::number_float:
                real(json.get<double>());
                return;
            case Json::value_t::binary:
                binary(json.get_binary(), depth);
                return;
            case Json::value_t::null:
            case Json::value_t::discarded:
                out_ += "null";
                return;
        }
    }

private:
    void object(const Json& json, int depth) {
        if (json.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : json.items()) {
            next_line(first, depth + 1);
            append_text(out_, key);
            out_ += ": ";
            value(member, depth + 1);
        }
        close_line(depth);
        out_ += '}';
    }

    void array(const Json& json, int depth) {
        if (json.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : json) {
            next_line(first, depth + 1);
            value(element, depth + 1);
        }
        close_line(depth);
        out_ += ']';
    }

    // Never read from a file; written as an array of its bytes so that the file stays JSON.
    void binary(const Json::binary_t& bytes, int depth) {
        Json values = Json::array();
        for (std::uint8_t byte : bytes) {
            values.push_back(byte);
        }
        array(values, depth);
    }

    // Non-finite reals have no JSON form; null keeps the file readable, whereas a bare NaN or
    // Infinity would make the whole configuration unreadable at the next start.
    void real(double number) {
        if (std::isfinite(number)) {
            out_ += format_real(number);
        } else {
            out_ += "null";
        }
    }

    void next_line(bool& first, int depth) {
        if (!first) out_ += ',';
        first = false;
        out_ += line_ending_;
        append_indent(out_, depth);
    }

    void close_line(int depth) {
        out_ += line_ending_;
        append_indent(out_, depth);
    }

    std::string_view line_ending_;
    std::string out_;
};

}  // namespace

std::string format_real(double value) {
    // Non-finite values have no JSON form (format_config writes null); these texts are for people.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    const ShortestDecimal decimal = shortest_decimal(value);
    const std::string sign = decimal.negative ? "-" : "";
    if (decimal.exponent >= -4 && decimal.exponent < 16) {
        return sign + fixed_notation(decimal.digits, decimal.exponent);
    }
    return sign + exponent_notation(decimal.digits, decimal.exponent);
}

std::string format_config(const ConfigRecord& record, std::string_view line_ending) {
    Writer writer(line_ending);
    writer.value(record, 0);
    return writer.take();
}

}  // namespace tessivar
