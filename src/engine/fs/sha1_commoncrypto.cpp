// The digest from CommonCrypto, part of macOS's libSystem, so that the macOS build needs no
// OpenSSL.
#include <algorithm>
#include <memory>

#include <CommonCrypto/CommonDigest.h>

#include "engine/fs/sha1.h"

namespace tessivar {

struct Sha1Digest::Context {
    CC_SHA1_CTX sha1{};
};

Sha1Digest::Sha1Digest() : context_(std::make_unique<Context>()) {
    CC_SHA1_Init(&context_->sha1);
}

// Defined here, where Context is complete, because unique_ptr cannot delete a type that the header
// only declares.
Sha1Digest::~Sha1Digest() = default;

void Sha1Digest::update(const void* data, std::size_t size) {
    // CommonCrypto counts in 32 bits.
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // The cap of 1 GiB keeps each length within CC_LONG: 2.5 GiB goes in as 1, 1 and 0.5 GiB,
        // in order, and a size of 0 makes no call.
        const auto piece = static_cast<CC_LONG>(std::min<std::size_t>(size, 1u << 30));
        CC_SHA1_Update(&context_->sha1, bytes, piece);
        bytes += piece;
        size -= piece;
    }
}

std::string Sha1Digest::hex() {
    unsigned char digest[CC_SHA1_DIGEST_LENGTH] = {};
    CC_SHA1_Final(digest, &context_->sha1);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text(2 * CC_SHA1_DIGEST_LENGTH, '0');
    for (int i = 0; i < CC_SHA1_DIGEST_LENGTH; ++i) {
        // The high half comes first: byte 0xAF at i = 1 fills positions 2 and 3 with "af".
        text[2 * i] = HEX[digest[i] >> 4];
        text[2 * i + 1] = HEX[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace tessivar
