// The digest from Windows' own cryptography (CNG), so that the Windows build needs no OpenSSL.
#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <windows.h>

#include <bcrypt.h>

#include "engine/fs/sha1.h"
#include "engine/util/wine_fork_lock.h"

namespace tessivar {

namespace {

constexpr ULONG SHA1_LENGTH = 20;

// CNG's calls, with its SHA-1 provider, opened once for the process: a provider serves any number
// of hashes on any thread. bcrypt.dll is loaded at the first digest, not at every start: under
// Wine it brings GnuTLS and its modules with it, which a run that hashes nothing (a no-change
// run) would pay for every time.
struct Cng {
    decltype(&::BCryptCreateHash) create_hash = nullptr;
    decltype(&::BCryptHashData) hash_data = nullptr;
    decltype(&::BCryptFinishHash) finish_hash = nullptr;
    decltype(&::BCryptDestroyHash) destroy_hash = nullptr;
    BCRYPT_ALG_HANDLE sha1 = nullptr;
};

template <typename Function>
void find(HMODULE module, const char* name, Function& function) {
    // Through the one function type that stands for any other.
    function =
        reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

Cng load_cng() {
    Cng cng;
    const HMODULE module = ::LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return cng;
    decltype(&::BCryptOpenAlgorithmProvider) open_algorithm = nullptr;
    find(module, "BCryptOpenAlgorithmProvider", open_algorithm);
    find(module, "BCryptCreateHash", cng.create_hash);
    find(module, "BCryptHashData", cng.hash_data);
    find(module, "BCryptFinishHash", cng.finish_hash);
    find(module, "BCryptDestroyHash", cng.destroy_hash);
    if (open_algorithm == nullptr || cng.create_hash == nullptr || cng.hash_data == nullptr ||
        cng.finish_hash == nullptr || cng.destroy_hash == nullptr ||
        !BCRYPT_SUCCESS(open_algorithm(&cng.sha1, BCRYPT_SHA1_ALGORITHM, nullptr, 0)))
        cng.sha1 = nullptr;
    return cng;
}

const Cng& cng() {
    static const Cng loaded = [] {
        const std::lock_guard no_program_starting(wine_fork_lock());
        return load_cng();
    }();
    return loaded;
}

}  // namespace

struct Sha1Digest::Context {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~Context() {
        if (hash != nullptr) cng().destroy_hash(hash);
    }
};

Sha1Digest::Sha1Digest() : context_(std::make_unique<Context>()) {
    // CNG keeps the hash's state in memory of its own when given none.
    if (cng().sha1 == nullptr || !BCRYPT_SUCCESS(cng().create_hash(cng().sha1, &context_->hash,
                                                                   nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("SHA-1 digest unavailable");
    }
}

Sha1Digest::~Sha1Digest() = default;

void Sha1Digest::update(const void* data, std::size_t size) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        cng().hash_data(context_->hash, bytes, piece, 0);
        bytes += piece;
        size -= piece;
    }
}

std::string Sha1Digest::hex() {
    UCHAR digest[SHA1_LENGTH] = {};
    cng().finish_hash(context_->hash, digest, SHA1_LENGTH, 0);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text(2 * SHA1_LENGTH, '0');
    for (ULONG i = 0; i < SHA1_LENGTH; ++i) {
        text[2 * i] = HEX[digest[i] >> 4];
        text[2 * i + 1] = HEX[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace tessivar
