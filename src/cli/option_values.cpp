/*
 * Reads option values strictly, giving back either the value or a refusal that quotes the text at
 * fault. The number readers check the characters before converting, so signs, blanks and exponents
 * are refused early. Refusals travel in the variant and are not thrown.
 */
#include "cli/option_values.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "engine/util/decimal_number.h"

namespace tessivar::cli {

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

ValueOrRefusal<int> read_whole_number(const std::string& text, int low, int high) {
    const std::string refusal = quoted(text) + " is not a whole number from " +
                                std::to_string(low) + " to " + std::to_string(high);
    // from_chars alone would take a leading minus sign; only digits are a count.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return refusal;
    // Wider than int, so that a large number is compared with the limits before it is narrowed;
    // one too big even for this makes from_chars report an error.
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < low || number > high)
        return refusal;
    return static_cast<int>(number);
}

ValueOrRefusal<double> read_positive_seconds(const std::string& text) {
    const std::string refusal = quoted(text) + " is not a number of seconds above 0";
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return refusal;
    const std::optional<double> seconds = decimal_number(text);
    // "0" passes the character test and is refused here.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return refusal;
    return *seconds;
}

ValueOrRefusal<CopyKinds> read_copy_kinds(const std::string& text) {
    if (text == "none") return CopyKinds{};
    CopyKinds kinds;
    std::string_view rest = text;
    for (;;) {
        const auto comma = rest.find(',');
        const std::string kind(rest.substr(0, comma));
        if (kind == "jpg") {
            kinds.jpg = true;
        } else if (kind == "xmp") {
            kinds.xmp = true;
        } else if (kind == "dng") {
            kinds.dng = true;
        } else if (kind == "media") {
            kinds.media = true;
        } else {
            return quoted(kind) + " is not one of jpg, xmp, dng, media (or the word none)";
        }
        if (comma == std::string_view::npos) return kinds;
        // Steps past the comma: "jpg,dng" leaves "dng", while "jpg," leaves an empty kind, which
        // the next round refuses.
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace tessivar::cli
