// The digest from Windows' own cryptography (CNG), so that the Windows build needs no OpenSSL.
#include <algorithm>
#include <memory>
#include <stdexcept>

#include <windows.h>

#include <bcrypt.h>

#include "engine/fs/sha1.h"

namespace tessivar {

namespace {

constexpr ULONG SHA1_LENGTH = 20;

// Opened once for the process: a provider serves any number of hashes on any thread.
BCRYPT_ALG_HANDLE sha1_provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (!BCRYPT_SUCCESS(
                ::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) {
            return BCRYPT_ALG_HANDLE{nullptr};
        }
        return opened;
    }();
    return provider;
}

}  // namespace

struct Sha1Digest::Context {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~Context() {
        if (hash != nullptr) ::BCryptDestroyHash(hash);
    }
};

Sha1Digest::Sha1Digest() : context_(std::make_unique<Context>()) {
    const BCRYPT_ALG_HANDLE provider = sha1_provider();
    // CNG keeps the hash's state in memory of its own when given none.
    if (provider == nullptr ||
        !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &context_->hash, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("SHA-1 digest unavailable");
    }
}

Sha1Digest::~Sha1Digest() = default;

void Sha1Digest::update(const void* data, std::size_t size) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        ::BCryptHashData(context_->hash, bytes, piece, 0);
        bytes += piece;
        size -= piece;
    }
}

std::string Sha1Digest::hex() {
    UCHAR digest[SHA1_LENGTH] = {};
    ::BCryptFinishHash(context_->hash, digest, SHA1_LENGTH, 0);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text(2 * SHA1_LENGTH, '0');
    for (ULONG i = 0; i < SHA1_LENGTH; ++i) {
        text[2 * i] = HEX[digest[i] >> 4];
        text[2 * i + 1] = HEX[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace tessivar
