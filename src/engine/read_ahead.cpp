/*
 * Two buffers alternate between a reader thread and the caller of next(), and each slot's `filled`
 * flag says whose turn it is: the reader writes while it is false, the caller uses the bytes while
 * it is true. Both sides visit the slots as 0, 1, 0, so blocks keep file order. The mutex guards
 * the flags, not the bytes, so the read itself runs unlocked.
 */
#include "read_ahead.h"

#include <cerrno>

#include <unistd.h>

namespace tessivar {

ReadAhead::ReadAhead(int fd, std::size_t block_size, Buffers& buffers)
    : fd_(fd), block_size_(block_size), buffers_(buffers) {
    for (auto& buffer : buffers_) {
        if (buffer.size() < block_size_) buffer.resize(block_size_);
    }
    reader_ = std::thread([this] { read_blocks(); });
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
    // A read already under way is not interrupted, so this waits until it returns.
    reader_.join();
}

ReadAhead::Block ReadAhead::next() {
    std::unique_lock lock(mutex_);
    // 1. Hand the block the caller is done with back to the reader.
    if (holding_) {
        slots_[next_slot_].filled = false;
        next_slot_ ^= 1;
        holding_ = false;
        changed_.notify_all();
    }
    // 2. Wait for the next one.
    Slot& slot = slots_[next_slot_];
    changed_.wait(lock, [&] { return slot.filled; });
    if (slot.error != 0) return Block{{}, slot.error};
    // An empty or failed block leaves `holding_` false, so its slot stays filled and later calls
    // return the same ending instead of waiting for a reader that has finished.
    holding_ = slot.size > 0;
    return Block{{buffers_[next_slot_].data(), slot.size}, 0};
}

void ReadAhead::read_blocks() {
    for (std::size_t index = 0;; index ^= 1) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return cancelled_ || !slots_[index].filled; });
            if (cancelled_) return;
        }
        ssize_t got;
        do {
            got = ::read(fd_, buffers_[index].data(), block_size_);
        } while (got < 0 && errno == EINTR);
        const int error = got < 0 ? errno : 0;
        {
            std::lock_guard lock(mutex_);
            slots_[index] = Slot{true, got > 0 ? static_cast<std::size_t>(got) : 0, error};
        }
        changed_.notify_all();
        // The end of the file and a failure are both the last block.
        if (got <= 0) return;
    }
}

}  // namespace tessivar
