/*
 * Tells AppleDouble names by their "._" prefix; the bare name "._" does not count.
 */
#include "engine/fs/apple_double.h"

namespace tessivar {

bool is_apple_double(std::string_view name) {
    return name.size() > 2 && name.substr(0, 2) == "._";
}

}  // namespace tessivar
