#pragma once

#include <string>
#include <string_view>

namespace tessivar {

// Whether `bytes` are well-formed UTF-8 throughout.
bool is_utf8(std::string_view bytes);

// `bytes` as UTF-8 text: each byte that starts no well-formed sequence becomes U+FFFD, so that
// a child's output can go into notes, logs and JSON whatever it wrote.
std::string utf8_with_replacements(std::string_view bytes);

}  // namespace tessivar
