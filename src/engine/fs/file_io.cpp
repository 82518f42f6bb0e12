/*
 * Lets engine code own a file handle and move bytes without handling interrupted or partial calls
 * itself. Each operation asks file_system() anew, so an OpenFile has to be closed while the file
 * system that opened it is still in place.
 */
#include "engine/fs/file_io.h"

#include <cerrno>
#include <random>
#include <type_traits>

namespace tessivar {

int OpenFile::open(const std::string& path, OpenFor purpose, std::uint32_t permissions) {
    // A file held before is closed first, even if the new open then fails.
    reset();
    return file_system().open(path, purpose, handle_, permissions);
}

void OpenFile::reset() {
    if (handle_ != NO_FILE) file_system().close(handle_);
    handle_ = NO_FILE;
}

int OpenFile::close_checked() {
    const int error = file_system().close(handle_);
    // The handle is given up even when the close fails, so the destructor does not close it a
    // second time.
    handle_ = NO_FILE;
    return error;
}

int write_all(FileHandle file, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    FileSystem& files = file_system();
    while (size > 0) {
        const std::int64_t put = files.write(file, bytes, size);
        if (put < 0) {
            if (put == -EINTR) continue;
            return static_cast<int>(-put);
        }
        // A write that moves nothing would be retried for ever.
        if (put == 0) return EIO;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return 0;
}

std::int64_t read_some(FileHandle file, void* data, std::size_t size) {
    FileSystem& files = file_system();
    while (true) {
        const std::int64_t got = files.read(file, data, size);
        if (got != -EINTR) return got;
    }
}

std::string unique_suffix() {
    // No destructor to run at the thread's end (see PerThread): a thread_local may hold it.
    static_assert(std::is_trivially_destructible_v<std::mt19937_64>);
    thread_local std::mt19937_64 rng(std::random_device{}());
    // sizeof counts the closing zero byte, so the index runs from 0 to 35.
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix += ALPHABET[rng() % (sizeof(ALPHABET) - 1)];
    return suffix;
}

}  // namespace tessivar
