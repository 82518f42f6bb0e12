#include "engine/verify/verify_check.h"

#include <algorithm>
#include <cerrno>

#include "engine/fs/file_io.h"
#include "engine/fs/read_blocks.h"
#include "engine/fs/sha1.h"
#include "engine/util/per_thread.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

// Below this many blocks, a helper thread taking turns costs more than it saves.
constexpr std::uint64_t TURNS_MIN_BLOCKS = 3;
constexpr std::size_t SMALL_OUTPUT_BUFFER = 64 * 1024;

BlockBuffers& block_buffers() {
    static PerThread<BlockBuffers> buffers;
    return buffers.get();
}

OutputCheck failed(FileOutcome result, int error_number, const std::string& path) {
    return {result, failure_text(os_error(error_number, path))};
}

// Reads a small output whole and hands it to `consume`; 0 or the errno of a failed read. Asking
// for one byte more than its size, a read that stops at exactly its size has met the end of the
// file, which saves the second call that would only see the end: for outputs of a few KiB that is
// one call in six.
int read_small(FileHandle file, std::size_t size, const BlockConsumer& consume) {
    std::vector<unsigned char>& buffer = block_buffers()[0];
    const std::size_t wanted = size + 1;
    if (buffer.size() < wanted) buffer.resize(std::max(wanted, SMALL_OUTPUT_BUFFER));
    std::size_t filled = 0;
    while (filled < wanted) {
        const std::int64_t got = file_system().read_at(
            file, buffer.data() + filled, wanted - filled, static_cast<std::int64_t>(filled));
        if (got < 0) {
            if (got == -EINTR) continue;
            return static_cast<int>(-got);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        if (filled == size) break;
    }
    if (filled > 0) consume(buffer.data(), filled);
    return 0;
}

}  // namespace

OpenedOutput open_output(std::string path, std::int64_t recorded_size, bool from_drive) {
    OpenedOutput output;
    output.path = std::move(path);
    // Opened without waiting, so that a pipe standing in the output's place cannot hold us here.
    output.open_error = output.file.open(output.path, OpenFor::reading);
    // Only a small output is read ahead: a large one would fill memory before its turn.
    if (output.open_error == 0 && from_drive && recorded_size >= 0 &&
        static_cast<std::uint64_t>(recorded_size) < SHA1_BLOCK_SIZE) {
        FileSystem& files = file_system();
        // Where the system cannot drop them, the pages may still come from memory.
        files.drop_cached_pages(output.file.get());
        files.read_ahead(output.file.get());
        output.pages_dropped = true;
    }
    return output;
}

OutputCheck check_opened_output(OpenedOutput& output, std::int64_t recorded_size,
                                const std::string& recorded_sha1, bool from_drive,
                                const std::function<void(std::size_t bytes)>& on_read) {
    const std::string& path = output.path;
    if (const int error = output.open_error; error != 0)
        return failed(
            error == ENOENT || error == ENOTDIR ? FileOutcome::Missing : FileOutcome::Unreadable,
            error, path);
    FileSystem& files = file_system();
    const FileHandle file = output.file.get();
    FileStatus status;
    if (const int error = files.status_of(file, status); error != 0)
        return failed(FileOutcome::Unreadable, error, path);
    if (status.kind != FileKind::regular)
        return {FileOutcome::Changed, failure_text(not_a_regular_file(path))};
    if (status.size != recorded_size) {
        return {FileOutcome::Changed, "size " + std::to_string(status.size) + ", recorded " +
                                          std::to_string(recorded_size)};
    }

    if (from_drive && !output.pages_dropped) files.drop_cached_pages(file);
    Sha1Digest digest;
    const auto size = static_cast<std::uint64_t>(status.size);
    const BlockConsumer consume = [&](const unsigned char* data, std::size_t bytes) {
        digest.update(data, bytes);
        on_read(bytes);
    };
    const int error = size < SHA1_BLOCK_SIZE
                          ? read_small(file, static_cast<std::size_t>(size), consume)
                          : read_blocks(file, SHA1_BLOCK_SIZE, block_buffers(), consume,
                                        size / SHA1_BLOCK_SIZE >= TURNS_MIN_BLOCKS);
    if (from_drive) files.drop_cached_pages(file);
    if (error != 0) return failed(FileOutcome::Unreadable, error, path);

    const std::string found = digest.hex();
    if (found != recorded_sha1)
        return {FileOutcome::Changed, "sha1 " + found + ", recorded " + recorded_sha1};
    return {FileOutcome::Ok, "sha1 matches"};
}

}  // namespace tessivar
