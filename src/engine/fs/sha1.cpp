#include "engine/fs/sha1.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <openssl/evp.h>

#include "engine/fs/file_io.h"
#include "engine/fs/read_blocks.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Buffers kept per thread: a job hashes many files on few threads.
BlockBuffers& block_buffers() {
    thread_local BlockBuffers buffers;
    return buffers;
}

// Below this many blocks, starting the helper thread costs more than taking turns saves.
constexpr std::uint64_t TURNS_MIN_BLOCKS = 3;

// Only a regular file has an end to read to: a pipe may wait for a writer forever and a device
// may never end. A folder fails as reading it would.
// Returns the size of the file.
std::int64_t refuse_endless_input(FileHandle file, const std::string& path) {
    FileStatus status;
    if (const int error = file_system().status_of(file, status)) throw os_error(error, path);
    if (status.kind == FileKind::folder) throw os_error(EISDIR, path);
    if (status.kind != FileKind::regular) throw os_error(EINVAL, path);
    // Not waiting means nothing for reading a regular file, so it can stay so.
    return status.size;
}

}  // namespace

std::string sha1_of_file(const std::string& path, std::size_t block_size) {
    if (block_size == 0) block_size = SHA1_BLOCK_SIZE;
    // Opened without waiting, so that a pipe with no writer cannot hold the worker here.
    OpenFile file;
    if (const int error = file.open(path, OpenFor::reading)) throw os_error(error, path);
    const std::int64_t size = refuse_endless_input(file.get(), path);

    Sha1Digest digest;
    const bool take_turns = static_cast<std::uint64_t>(size) / block_size >= TURNS_MIN_BLOCKS;
    const int error = read_blocks(
        file.get(), block_size, block_buffers(),
        [&digest](const unsigned char* data, std::size_t length) { digest.update(data, length); },
        take_turns);
    if (error != 0) throw os_error(error, path);
    return digest.hex();
}

struct Sha1Digest::Context {
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> ctx{EVP_MD_CTX_new()};
};

// Looked up once: finding the algorithm again for every file costs more than hashing a small one.
const EVP_MD* sha1_algorithm() {
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return algorithm ? algorithm : EVP_sha1();
}

Sha1Digest::Sha1Digest() : context_(std::make_unique<Context>()) {
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx.get(), sha1_algorithm(), nullptr) != 1) {
        throw std::runtime_error("SHA-1 digest unavailable");
    }
}

Sha1Digest::~Sha1Digest() = default;

void Sha1Digest::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(context_->ctx.get(), data, size);
}

std::string Sha1Digest::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx.get(), digest, &length);
    static constexpr char HEX[] = "0123456789abcdef";
    char text[2 * EVP_MAX_MD_SIZE];
    for (unsigned int i = 0; i < length; ++i) {
        text[2 * i] = HEX[digest[i] >> 4];
        text[2 * i + 1] = HEX[digest[i] & 0x0f];
    }
    return std::string(text, 2 * length);
}

}  // namespace tessivar
