#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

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

// The start of the path of a temporary name of this process in `folder`.
std::string temporary_name_stem(const std::string& folder);

// Flushes a written file to disk.
void sync_file(const std::string& path);

}  // namespace tessivar
