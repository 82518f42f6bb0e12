#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessivar {

// Why Windows cannot hold a file named `name` (one path component), or nothing when it can: a
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension), a trailing dot or space,
// a character among <>:"/\|?* or a control character.
std::optional<std::string> windows_name_problem(std::string_view name);

}  // namespace tessivar
