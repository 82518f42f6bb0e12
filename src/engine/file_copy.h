#pragma once

#include <string>

namespace tessivar {

// Prefixes of the names the engine gives its own temporary files and staging folders inside a
// destination folder; both carry the process id of their writer.
inline constexpr const char* TEMP_FILE_PREFIX = ".tessivar-tmp-";
inline constexpr const char* STAGING_PREFIX = ".tessivar-stage-";

// Copies `src` to `target` with its bytes, modification and access times and permission bits,
// through a temporary file in the target's folder that is renamed over the target only when
// complete. An earlier target survives any failure, and no temporary file is left behind.
// Throws std::system_error; copying a file onto itself, or a pipe or device, fails. Returns the
// SHA-1 of the bytes copied, so that a copied file needs no reading of its own for its hash.
std::string copy_file_atomically(const std::string& src, const std::string& target);

// Flushes a written file to disk.
void sync_file(const std::string& path);

}  // namespace tessivar
