#pragma once

#include <optional>
#include <string_view>

namespace tessivar {

// The number written in `text` as digits with at most one decimal point, a minus sign allowed in
// front ("2", "0.5", ".5", "-3."), whatever the user's locale; nothing for any other text (an
// exponent, a plus sign, spaces, no digit at all).
std::optional<double> decimal_number(std::string_view text);

}  // namespace tessivar
