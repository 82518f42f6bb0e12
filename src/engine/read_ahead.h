#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace tessivar {

// Reads an open file block by block on a thread of its own, one block ahead of the caller. On a
// file in the page cache the kernel's copy of the next block then runs beside the caller's work
// on this one instead of adding to it.
class ReadAhead {
public:
    using Buffers = std::array<std::vector<unsigned char>, 2>;

    // `fd` stays the caller's and must outlive this object; `buffers` are grown to `block_size`.
    ReadAhead(int fd, std::size_t block_size, Buffers& buffers);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next block, valid until the next call; empty at the end of the file. A failed read
    // comes back as its errno, and is the last block.
    struct Block {
        std::span<const unsigned char> bytes;
        int error = 0;
    };
    Block next();

private:
    struct Slot {
        bool filled = false;
        std::size_t size = 0;
        int error = 0;
    };

    void read_blocks();

    const int fd_;
    const std::size_t block_size_;
    Buffers& buffers_;
    std::array<Slot, 2> slots_{};
    std::size_t next_slot_ = 0;
    bool holding_ = false;
    bool cancelled_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread reader_;
};

}  // namespace tessivar
