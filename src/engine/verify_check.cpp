/*
 * Checks one output against its record, cheapest test first: open, file type, size, and only then
 * the hash of its content. After the open, all checks use the same descriptor, so replacing the
 * file at that path midway cannot mix two files in one result.
 */
#include "verify_check.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "read_blocks.h"
#include "sha1.h"
#include "system_error_text.h"
#include "unique_fd.h"

namespace tessivar {

namespace {

// Below this many blocks, a helper thread taking turns costs more than it saves.
constexpr std::uint64_t TURNS_MIN_BLOCKS = 3;

// One set per thread: reused from file to file, and not shared by checks that run in parallel.
BlockBuffers& block_buffers() {
    thread_local BlockBuffers buffers;
    return buffers;
}

OutputCheck failed(FileOutcome result, int error_number, const std::string& path) {
    return {result, failure_text(os_error(error_number, path))};
}

// Length 0 means up to the end of the file. The call is only advice, so its result is ignored.
void drop_cached_pages(int fd) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

}  // namespace

OutputCheck check_output(const std::string& path, std::int64_t recorded_size,
                         const std::string& recorded_sha1, bool from_drive,
                         const std::function<void(std::size_t bytes)>& on_read) {
    // Opened without waiting, so that a pipe standing in the output's place cannot hold us here.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        const int error = errno;
        return failed(
            error == ENOENT || error == ENOTDIR ? FileOutcome::Missing : FileOutcome::Unreadable,
            error, path);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return failed(FileOutcome::Unreadable, errno, path);
    if (!S_ISREG(status.st_mode))
        return {FileOutcome::Changed, failure_text(not_a_regular_file(path))};
    if (status.st_size != recorded_size) {
        return {FileOutcome::Changed, "size " + std::to_string(status.st_size) + ", recorded " +
                                          std::to_string(recorded_size)};
    }

    if (from_drive) drop_cached_pages(file.get());
    Sha1Digest digest;
    // Only whole blocks count: a file of 2.9 blocks divides to 2 and is read without turns.
    const bool take_turns =
        static_cast<std::uint64_t>(status.st_size) / SHA1_BLOCK_SIZE >= TURNS_MIN_BLOCKS;
    const int error = read_blocks(
        file.get(), SHA1_BLOCK_SIZE, block_buffers(),
        [&](const unsigned char* data, std::size_t size) {
            digest.update(data, size);
            on_read(size);
        },
        take_turns);
    if (from_drive) drop_cached_pages(file.get());
    // Tested before the hash, since the digest of a partly read file would report it as changed.
    if (error != 0) return failed(FileOutcome::Unreadable, error, path);

    const std::string found = digest.hex();
    if (found != recorded_sha1)
        return {FileOutcome::Changed, "sha1 " + found + ", recorded " + recorded_sha1};
    return {FileOutcome::Ok, "sha1 matches"};
}

}  // namespace tessivar
