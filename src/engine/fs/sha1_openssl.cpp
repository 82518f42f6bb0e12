// The digest from OpenSSL, on Linux.
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

#include "engine/fs/sha1.h"

namespace tessivar {

namespace {

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

struct Sha1Digest::Context {
    // Null when the allocation fails, which the constructor tests for.
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> ctx{EVP_MD_CTX_new()};
};

// Looked up once: finding the algorithm again for every file costs more than hashing a small one.
const EVP_MD* sha1_algorithm() {
    // The static is initialised once even when threads race for it, and the fetched algorithm is
    // kept for the life of the process, so it is not freed with a digest.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return algorithm ? algorithm : EVP_sha1();
}

Sha1Digest::Sha1Digest() : context_(std::make_unique<Context>()) {
    // The null test comes first so that EVP_DigestInit_ex is not given a missing context. A throw
    // here still frees what context_ holds.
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
    // SHA-1 gives a length of 20, so 40 characters of the larger buffer are filled; they have no
    // terminator, hence the explicit count.
    return std::string(text, 2 * length);
}

}  // namespace tessivar
