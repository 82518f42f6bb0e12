// The least work a verification needs: every file a manifest names read once from the drive and
// hashed with the engine's own SHA-1, on a given number of threads. The cached pages of each file
// are dropped before it is read and after, as the verification does, so that every run reads
// from the drive. Prints how many files matched the manifest.
//
//   bench_floor_verify MANIFEST FOLDER THREADS
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/fs/sha1.h"

namespace {

// The hash of the file at `path`, its pages dropped before and after; empty when unreadable.
std::string hash_from_drive(const std::string& path, std::vector<char>& buffer) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return {};
    ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
    tessivar::Sha1Digest digest;
    ssize_t got = 0;
    while ((got = ::read(file, buffer.data(), buffer.size())) > 0)
        digest.update(buffer.data(), static_cast<std::size_t>(got));
    ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
    ::close(file);
    return got < 0 ? std::string() : digest.hex();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s MANIFEST FOLDER THREADS\n", argv[0]);
        return 2;
    }
    // sha1sum's lines: the digest, two spaces, the path relative to FOLDER.
    std::vector<std::pair<std::string, std::string>> expected;
    std::ifstream manifest(argv[1]);
    for (std::string line; std::getline(manifest, line);) {
        if (line.size() > 42) expected.emplace_back(line.substr(0, 40), line.substr(42));
    }
    const std::string folder = argv[2];
    std::atomic<std::size_t> next{0};
    std::atomic<long> matched{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < std::max(1, std::atoi(argv[3])); ++i) {
        workers.emplace_back([&] {
            std::vector<char> buffer(1 << 20);
            for (std::size_t index; (index = next++) < expected.size();) {
                const auto& [digest, path] = expected[index];
                if (hash_from_drive(folder + "/" + path, buffer) == digest) ++matched;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    std::printf("%ld of %zu files match\n", matched.load(), expected.size());
    return matched.load() == static_cast<long>(expected.size()) ? 0 : 1;
}
