#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "engine/fs/file_system.h"

namespace tessivar {

using BlockBuffers = std::array<std::vector<unsigned char>, 2>;
using BlockConsumer = std::function<void(const unsigned char* data, std::size_t size)>;

// Reads the open regular file `file` from its start to its end in blocks of `block_size` and hands
// each to `consume`, in file order, one at a time. With `take_turns`, two threads share the work:
// this one reads the even blocks and a helper the odd ones, each at its block's offset, and each
// hands its block on once the block before it has been consumed. Every block is then consumed on
// the processor that read it, while the other thread reads the next one. The buffers used are
// grown to `block_size`. Returns 0, or the errno of the first failed read in file order (nothing
// after it is consumed).
int read_blocks(FileHandle file, std::size_t block_size, BlockBuffers& buffers,
                const BlockConsumer& consume, bool take_turns);

}  // namespace tessivar
