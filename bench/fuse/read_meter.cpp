#include "read_meter.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

bool ReadMeter::start(double bytes_per_second, const std::string& count_file) {
    bytes_per_second_ = bytes_per_second;
    if (count_file.empty()) return true;
    count_fd_ = ::open(count_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (count_fd_ < 0) return false;
    count(0);
    return true;
}

void ReadMeter::pass(std::size_t bytes) {
    if (bytes_per_second_ > 0) wait_for_turn(bytes);
    if (count_fd_ >= 0) count(bytes);
}

// Reads queue on one clock, as on one device: each starts when the one before has passed. A read
// asked for up to 25 ms after the device fell idle starts when it fell idle, as if the reader had
// read ahead: on a loaded machine the readers wake late, and without this the rate fell with the
// load (34 MB/s of 40 with the load average at 10 on 2 cores).
void ReadMeter::wait_for_turn(std::size_t bytes) {
    using namespace std::chrono;
    constexpr auto kReadAhead = milliseconds(25);
    const auto length = duration_cast<steady_clock::duration>(
        duration<double>(static_cast<double>(bytes) / bytes_per_second_));
    steady_clock::time_point done;
    {
        std::lock_guard lock(clock_lock_);
        free_at_ = std::max(free_at_, steady_clock::now() - kReadAhead) + length;
        done = free_at_;
    }
    std::this_thread::sleep_until(done);
}

// A fixed width, so that each write replaces the whole number in place.
void ReadMeter::count(std::size_t bytes) {
    std::lock_guard lock(count_lock_);
    total_ += bytes;
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%20llu\n", static_cast<unsigned long long>(total_));
    if (::pwrite(count_fd_, text, static_cast<std::size_t>(length), 0) != length) {
        std::perror("bench_slow_passthrough: the count of bytes read");
    }
}
