#pragma once

namespace tessivar {

// Prefixes of the names the engine gives its own temporary files and staging folders inside a
// destination folder; both carry the process id of their writer, and both start with
// ENGINE_NAME_START.
inline constexpr const char* ENGINE_NAME_START = ".tessivar-";
inline constexpr const char* TEMP_FILE_PREFIX = ".tessivar-tmp-";
inline constexpr const char* STAGING_PREFIX = ".tessivar-stage-";

// Whether `name` is one of the engine's own temporary files or staging folders.
bool is_engine_temporary(const char* name);

}  // namespace tessivar
