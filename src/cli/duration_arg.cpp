/*
 * Reads a duration by taking off a unit letter and scaling the number before it.
 */
#include "cli/duration_arg.h"

#include <cmath>

#include "engine/util/decimal_number.h"

namespace tessivar::cli {

// "1.5h" loses its 'h' and gives 1.5 * 3600 = 5400; without a letter the unit stays 1.
std::optional<double> parse_duration(std::string_view text) {
    double unit = 1.0;
    if (!text.empty()) {
        switch (text.back()) {
            case 's':
                text.remove_suffix(1);
                break;
            case 'm':
                unit = 60.0;
                text.remove_suffix(1);
                break;
            case 'h':
                unit = 3600.0;
                text.remove_suffix(1);
                break;
            default:
                break;
        }
    }
    const std::optional<double> number = decimal_number(text);
    if (!number) return {};
    const double seconds = *number * unit;
    // The finite check also catches a large number that overflows when multiplied by its unit.
    if (!std::isfinite(seconds) || seconds <= 0.0) return {};
    return seconds;
}

}  // namespace tessivar::cli
