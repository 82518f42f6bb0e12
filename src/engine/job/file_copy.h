#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/temporary_names.h"

namespace tessivar {

// A source that was written to, replaced or touched while the engine read it: what was read may
// mix old and new bytes, so it must not stand as the file's backup.
class SourceChangedError : public std::runtime_error {
public:
    explicit SourceChangedError(const std::string& src)
        : std::runtime_error("source changed while it was read: '" + src + "'") {}
};

// A file read to be copied whose bytes no longer hash as recorded: an output changed in one
// destination, which must not spread to the other.
class RecordedContentError : public std::runtime_error {
public:
    explicit RecordedContentError(const std::string& src)
        : std::runtime_error("'" + src + "' no longer matches its recorded SHA-1") {}
};

// Whether a file's status still describes the same content: same file, size, modification
// and change times.
bool same_content_status(const FileStatus& before, const FileStatus& after);

// What a copy put in place: the SHA-1 of the bytes copied (so that a copied file needs no reading
// of its own for its hash), and the target's size and modification time as its own name shows
// them once it is in place.
struct CopiedFile {
    std::string sha1;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    // The device (on Windows the volume) the copy was written to.
    std::uint64_t device = 0;
    // False when the destination's file system keeps no permission bits (FAT, exFAT, NTFS
    // without a mapping, many shares) and refused them; the copy stands all the same.
    bool permissions_kept = true;
};

// Copies `src` to `target` with its bytes, modification and access times and permission bits
// (where the destination keeps them), through a temporary file in the target's folder that is
// renamed over the target only when complete. An earlier target survives any failure, and no
// temporary file is left behind. Throws std::system_error; copying a file onto itself, or a pipe
// or device, fails; a name the destination refuses and a file too large for it fail with texts
// that say so. When `expected` is given and the source's status differs from it by the end of
// the copy, it throws SourceChangedError and leaves the target as it was.
CopiedFile copy_file_atomically(const std::string& src, const std::string& target,
                                const FileStatus* expected = nullptr);

// What a copy to several targets did at one of them: what it put in place, or why it did not.
struct CopyToTarget {
    std::optional<CopiedFile> copied;
    std::exception_ptr failure;
};

// The same copy to every one of `targets` from one read of `src`, each target as above. A target
// that fails (its drive full, gone or refusing the name) drops out and the others go on; a
// failure of the source fails them all, and throws. With `expected_sha1`, bytes that hash
// otherwise are put in no target's place: the copy throws RecordedContentError.
std::vector<CopyToTarget> copy_file_to_each(const std::string& src,
                                            const std::vector<std::string>& targets,
                                            const FileStatus* expected = nullptr,
                                            const std::string* expected_sha1 = nullptr);

// The start of the path of a temporary name of this process in `folder`.
std::string temporary_name_stem(const std::string& folder);

// Flushes a written file to disk.
void sync_file(const std::string& path);

}  // namespace tessivar
