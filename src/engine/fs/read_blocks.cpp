#include "engine/fs/read_blocks.h"
#include "engine/util/sync.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace tessivar {

namespace {

// Fills `size` bytes from `offset` unless the file ends first; the bytes read, or -errno.
std::int64_t read_block(FileHandle file, unsigned char* data, std::size_t size,
                        std::int64_t offset) {
    FileSystem& files = file_system();
    std::size_t filled = 0;
    while (filled < size) {
        const std::int64_t got = files.read_at(file, data + filled, size - filled,
                                               offset + static_cast<std::int64_t>(filled));
        if (got < 0) {
            if (got == -EINTR) continue;
            return got;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(filled);
}

class Turns {
public:
    // Waits until `block` may be consumed; false when the reading has ended before it.
    bool wait_for(std::uint64_t block) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return next_ == block || ended_; });
        return !ended_;
    }
    void pass_to(std::uint64_t block) {
        update([&] { next_ = block; });
    }
    void end(int error = 0) {
        update([&] {
            ended_ = true;
            error_ = error;
        });
    }
    int error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    template <typename Change>
    void update(Change change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    Mutex mutex_;
    ConditionVariable changed_;
    std::uint64_t next_ = 0;
    bool ended_ = false;
    int error_ = 0;
};

}  // namespace

int read_blocks(FileHandle file, std::size_t block_size, BlockBuffers& buffers,
                const BlockConsumer& consume, bool take_turns) {
    Turns turns;
    auto blocks_from = [&](std::uint64_t first, std::uint64_t step,
                           std::vector<unsigned char>& buffer) {
        if (buffer.size() < block_size) buffer.resize(block_size);
        for (std::uint64_t block = first;; block += step) {
            // Read this block while the other thread consumes the one before it,
            const std::int64_t got = read_block(file, buffer.data(), block_size,
                                                static_cast<std::int64_t>(block * block_size));
            // then wait for its turn, consume it, and pass the turn on.
            if (!turns.wait_for(block)) return;
            if (got < 0) return turns.end(static_cast<int>(-got));
            if (got > 0) consume(buffer.data(), static_cast<std::size_t>(got));
            if (static_cast<std::size_t>(got) < block_size) return turns.end();  // the last block
            turns.pass_to(block + 1);
        }
    };
    std::thread helper;
    if (take_turns) {
        try {
            helper = std::thread([&] { blocks_from(1, 2, buffers[1]); });
        } catch (const std::system_error&) {
            // No thread to spare: this one reads every block.
        }
    }
    blocks_from(0, helper.joinable() ? 2 : 1, buffers[0]);
    if (helper.joinable()) helper.join();
    return turns.error();
}

}  // namespace tessivar
