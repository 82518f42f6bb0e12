#include "engine/settings/converter_options.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessivar {

namespace {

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

}  // namespace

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

}  // namespace tessivar
