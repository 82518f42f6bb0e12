/*
 * Copies a regular file by way of a temporary file beside the target, hashing the bytes as they
 * pass. The source is checked through its open descriptor, copied, then checked again for changes
 * before permissions and times are set and the rename makes the copy visible. A failure after the
 * temporary file exists closes and removes it and passes the exception on. The copy does not flush
 * to disk: a caller that needs the data to survive a crash calls sync_file() as well.
 */
#include "file_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "paths.h"
#include "sha1.h"
#include "system_error_text.h"
#include "unique_fd.h"

namespace tessivar {

namespace {

pid_t this_process_id() {
    static const pid_t pid = ::getpid();
    return pid;
}

// Each thread has its own generator, so no lock is needed. `sizeof(ALPHABET) - 1` is 36: it leaves
// out the terminating NUL, which would otherwise end up in a file name.
std::string unique_suffix() {
    thread_local std::mt19937_64 rng(std::random_device{}());
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix += ALPHABET[rng() % (sizeof(ALPHABET) - 1)];
    return suffix;
}

// Creates a new, empty temporary file next to `target`; returns its descriptor and path.
int create_temp_beside(const std::string& target, std::string& temp_path) {
    // The temporary file has to share the target's folder, because rename() cannot move a file
    // from one file system to another.
    const std::string folder = parent_folder(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path =
            join_path(folder, std::string(TEMP_FILE_PREFIX) + std::to_string(this_process_id()) +
                                  "-" + unique_suffix());
        // O_EXCL makes the call fail on a name that exists, so another writer's file is never
        // opened. Mode 0600 keeps the unfinished copy private until the source's permissions are
        // set.
        const int fd =
            ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Only a name collision is worth another attempt; a full disk or a missing permission
        // would fail the same way again, so it goes back to the caller, with the reason in errno.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Compares in steps of 4096 bytes, the last one shorter: 10000 bytes take steps of 4096, 4096 and
// 1808. The first byte that is not zero ends the search at its step.
bool all_zero(const char* data, std::size_t size) {
    static constexpr char ZEROS[4096] = {};
    for (std::size_t done = 0; done < size; done += sizeof(ZEROS)) {
        const std::size_t part = std::min(size - done, sizeof(ZEROS));
        if (std::memcmp(data + done, ZEROS, part) != 0) return false;
    }
    return true;
}

// Copies everything up to the source's end (also what a growing file adds meanwhile), hashing
// it on the way, so the file is read once for both. Blocks of zeros become holes, so a sparse
// file stays sparse.
void copy_and_hash(int from, int to, const std::string& src, const std::string& temp,
                   Sha1Digest& digest) {
    static constexpr std::size_t BUFFER_SIZE = 1 << 20;
    // One buffer of 1 MiB per thread, kept between copies, so that many small files do not each
    // pay for an allocation.
    thread_local std::string buffer(BUFFER_SIZE, '\0');
    off_t length = 0;
    bool ends_in_hole = false;
    while (true) {
        const ssize_t got = ::read(from, buffer.data(), BUFFER_SIZE);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw os_error(errno, src);
        }
        if (got == 0) break;
        const auto size = static_cast<std::size_t>(got);
        // Hashed before the test for zeros, so that the digest also covers the bytes that become
        // holes.
        digest.update(buffer.data(), size);
        length += got;
        // A block is what one read returned. Below 4096 bytes even zeros are written out, as so
        // short a hole would hardly save space.
        if (size >= 4096 && all_zero(buffer.data(), size)) {
            if (::lseek(to, got, SEEK_CUR) < 0) throw os_error(errno, temp);
            ends_in_hole = true;
            continue;
        }
        ends_in_hole = false;
        // write() may accept less than it is given; the loop goes on from the first byte not yet
        // written.
        for (std::size_t done = 0; done < size;) {
            const ssize_t put = ::write(to, buffer.data() + done, size - done);
            if (put < 0) {
                if (errno == EINTR) continue;
                throw os_error(errno, temp);
            }
            done += static_cast<std::size_t>(put);
        }
    }
    // Seeking past the end does not lengthen a file. With 2 MiB of data and a last 1 MiB of zeros,
    // the copy would stay at 2 MiB without this call, which sets it to 3 MiB.
    if (ends_in_hole && ::ftruncate(to, length) != 0) throw os_error(errno, temp);
}

}  // namespace

// The change time is compared too, since a program can set the modification time back after an
// edit but not the change time. The access time is left out because reading the source may itself
// move it.
bool same_content_status(const struct stat& before, const struct stat& after) {
    return before.st_dev == after.st_dev && before.st_ino == after.st_ino &&
           before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

CopiedFile copy_file_atomically(const std::string& src, const std::string& target,
                                const struct stat* expected) {
    // Non-blocking open, so that a pipe or a device is refused instead of waited on for ever.
    UniqueFd from(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (from.get() < 0) throw os_error(errno, src);
    struct stat source_status {};
    if (::fstat(from.get(), &source_status) != 0) throw os_error(errno, src);
    // Asked of the open descriptor rather than the path, so the answer holds for the very file
    // that is read below.
    if (!S_ISREG(source_status.st_mode)) throw not_a_regular_file(src);

    // stat() follows links, so a target that is a symbolic or hard link to the source is
    // recognised by device and inode. When the target does not exist, stat() fails and the copy
    // goes on.
    struct stat target_status {};
    if (::stat(target.c_str(), &target_status) == 0 &&
        target_status.st_dev == source_status.st_dev &&
        target_status.st_ino == source_status.st_ino) {
        throw std::system_error(EINVAL, std::generic_category(),
                                "'" + src + "' and '" + target + "' are the same file");
    }

    CopiedFile copied;
    std::string temp;
    UniqueFd to(create_temp_beside(target, temp));
    if (to.get() < 0) throw os_error(errno, temp.empty() ? target : temp);
    try {
        Sha1Digest digest;
        copy_and_hash(from.get(), to.get(), src, temp, digest);
        copied.sha1 = digest.hex();
        struct stat after {};
        if (::fstat(from.get(), &after) != 0) throw os_error(errno, src);
        // With `expected`, the source must still match the status the caller took earlier, which
        // also catches a change made before the open; without it, only changes during the copy
        // count.
        if (!same_content_status(expected ? *expected : source_status, after))
            throw SourceChangedError(src);
        // Done after the last write, because writing can clear the set-user-ID and set-group-ID
        // bits. The mask 07777 drops the file type from the mode.
        if (::fchmod(to.get(), source_status.st_mode & 07777) != 0) throw os_error(errno, temp);
        // futimens() takes the access time first, then the modification time. It comes after the
        // writes, which would move the modification time to the present.
        const struct timespec times[2] = {source_status.st_atim, source_status.st_mtim};
        if (::futimens(to.get(), times) != 0) throw os_error(errno, temp);
        // The times as this file system keeps them, which may be coarser than the source's.
        struct stat written {};
        if (::fstat(to.get(), &written) != 0) throw os_error(errno, temp);
        copied.size = static_cast<std::int64_t>(written.st_size);
        copied.mtime = written.st_mtim;
        // Closed before the rename, since some file systems report a failed write only on close;
        // the old target is then still in place.
        if (to.close_checked() != 0) throw os_error(errno, temp);
        if (::rename(temp.c_str(), target.c_str()) != 0) throw os_error(errno, temp, target);
    } catch (...) {
        to.reset();
        ::unlink(temp.c_str());
        throw;
    }
    return copied;
}

void sync_file(const std::string& path) {
    // Reading access is enough: fdatasync() flushes the file's data whichever descriptor it was
    // written through.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throw os_error(errno, path);
    if (::fdatasync(file.get()) != 0) throw os_error(errno, path);
}

}  // namespace tessivar
