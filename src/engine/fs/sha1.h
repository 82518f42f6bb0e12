#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tessivar {

inline constexpr std::size_t SHA1_BLOCK_SIZE = 4 * 1024 * 1024;

// SHA-1 of the whole file as 40 lower-case hexadecimal digits, read in blocks of `block_size`.
// Throws std::system_error when the file cannot be opened or read, or is no regular file.
std::string sha1_of_file(const std::string& path, std::size_t block_size = SHA1_BLOCK_SIZE);

// A SHA-1 digest fed piece by piece (for content that is hashed while it is copied).
class Sha1Digest {
public:
    Sha1Digest();
    ~Sha1Digest();
    Sha1Digest(const Sha1Digest&) = delete;
    Sha1Digest& operator=(const Sha1Digest&) = delete;

    void update(const void* data, std::size_t size);
    // The digest as 40 lower-case hexadecimal digits; the object is used up.
    std::string hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace tessivar
