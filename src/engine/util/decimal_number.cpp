/*
 * Accepts or rejects the notation first and converts afterwards, through a stream fixed to the
 * classic locale so that a decimal comma of the user's has no effect.
 */
#include "engine/util/decimal_number.h"

#include <locale>
#include <sstream>
#include <string>

namespace tessivar {

namespace {

bool is_decimal_notation(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    bool digit = false;
    bool point = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // "", "-" and "." get here without a digit and are refused.
    return digit;
}

}  // namespace

// Not std::from_chars: libc++ (macOS's) has none for floating-point numbers.
std::optional<double> decimal_number(std::string_view text) {
    if (!is_decimal_notation(text)) return {};
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    double number = 0.0;
    in >> number;
    // A value beyond double's range, such as 400 nines, sets the fail bit.
    if (in.fail()) return {};
    return number;
}

}  // namespace tessivar
