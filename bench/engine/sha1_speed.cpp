// Hashes one file through the engine's sha1_of_file and prints two throughputs in MB/s
// (10^6 bytes per second, the unit `openssl speed` reports in thousands): by wall time, and by
// the processor time the process used (every thread, the kernel's time included, where the
// reads copy the file out of the page cache), which tells what the hashing costs.
//
//   bench_sha1 FILE [ROUNDS]
//
// A first, untimed round brings the file into the page cache, so the figure is the hashing
// itself and not the disk; the rounds after it are timed together.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/stat.h>

#include "engine/fs/sha1.h"

namespace {

double processor_seconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_sha1 FILE [ROUNDS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 1;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    tessivar::sha1_of_file(path);
    const auto wall_start = std::chrono::steady_clock::now();
    const double processor_start = processor_seconds();
    for (int round = 0; round < rounds; ++round) {
        if (tessivar::sha1_of_file(path).size() != 40) return 1;
    }
    const double processor = processor_seconds() - processor_start;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double bytes = static_cast<double>(st.st_size) * rounds;
    std::printf("%.1f %.1f\n", bytes / wall / 1e6, bytes / processor / 1e6);
    return 0;
}
