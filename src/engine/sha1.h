#pragma once

#include <cstddef>
#include <string>

namespace tessivar {

inline constexpr std::size_t SHA1_BLOCK_SIZE = 4 * 1024 * 1024;

// SHA-1 of the whole file as 40 lower-case hexadecimal digits, read in blocks of `block_size`.
// Throws std::system_error when the file cannot be opened or read, or is no regular file.
std::string sha1_of_file(const std::string& path, std::size_t block_size = SHA1_BLOCK_SIZE);

}  // namespace tessivar
