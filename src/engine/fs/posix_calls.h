#pragma once

// What the POSIX file layer's files share: the descriptor behind a handle, and a call's outcome
// as the layer gives it (0, or errno).
#include <cerrno>

#include "engine/fs/file_system.h"

namespace tessivar::posix {

inline int fd_of(FileHandle file) {
    return static_cast<int>(file);
}

inline int error_of(int rc) {
    return rc == 0 ? 0 : errno;
}

}  // namespace tessivar::posix
