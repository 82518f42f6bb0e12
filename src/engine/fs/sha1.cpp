#include "engine/fs/sha1.h"

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "engine/fs/file_io.h"
#include "engine/fs/read_blocks.h"
#include "engine/util/per_thread.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

// Buffers kept per thread: a job hashes many files on few threads.
BlockBuffers& block_buffers() {
    static PerThread<BlockBuffers> buffers;
    return buffers.get();
}

// Below this many blocks, starting the helper thread costs more than taking turns saves.
constexpr std::uint64_t TURNS_MIN_BLOCKS = 3;

// Only a regular file has an end to read to: a pipe may wait for a writer forever and a device
// may never end. A folder fails as reading it would.
// Returns the size of the file.
std::int64_t refuse_endless_input(FileHandle file, const std::string& path) {
    FileStatus status;
    if (const int error = file_system().status_of(file, status)) throw os_error(error, path);
    if (status.kind == FileKind::folder) throw os_error(EISDIR, path);
    if (status.kind != FileKind::regular) throw os_error(EINVAL, path);
    // Not waiting means nothing for reading a regular file, so it can stay so.
    return status.size;
}

}  // namespace

std::string sha1_of_file(const std::string& path, std::size_t block_size) {
    if (block_size == 0) block_size = SHA1_BLOCK_SIZE;
    // Opened without waiting, so that a pipe with no writer cannot hold the worker here.
    OpenFile file;
    if (const int error = file.open(path, OpenFor::reading)) throw os_error(error, path);
    const std::int64_t size = refuse_endless_input(file.get(), path);

    Sha1Digest digest;
    const bool take_turns = static_cast<std::uint64_t>(size) / block_size >= TURNS_MIN_BLOCKS;
    const int error = read_blocks(
        file.get(), block_size, block_buffers(),
        [&digest](const unsigned char* data, std::size_t length) { digest.update(data, length); },
        take_turns);
    if (error != 0) throw os_error(error, path);
    return digest.hex();
}

}  // namespace tessivar
