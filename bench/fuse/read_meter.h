// What a card reader does to the reads through it: one device, so every read waits its turn at
// the reader's rate, and a running count of the bytes it handed out, kept in a file outside the
// mount for the bench to read after a job.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class ReadMeter {
public:
    // bytes_per_second 0 leaves reads at the folder's own speed; an empty count_file counts
    // nothing. Fails (returns false, errno set) when the count file cannot be written.
    bool start(double bytes_per_second, const std::string& count_file);

    // Called after each read that returned `bytes`: waits until the reader would have passed
    // them, and adds them to the count before the read is answered, so that the count is whole
    // once the reading program has its data.
    void pass(std::size_t bytes);

private:
    void wait_for_turn(std::size_t bytes);
    void count(std::size_t bytes);

    double bytes_per_second_ = 0;
    std::chrono::steady_clock::time_point free_at_{};
    std::mutex clock_lock_;

    int count_fd_ = -1;
    std::uint64_t total_ = 0;
    std::mutex count_lock_;
};
