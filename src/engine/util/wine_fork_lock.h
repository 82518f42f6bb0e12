#pragma once

#include "engine/util/sync.h"

namespace tessivar {

// Held around what, under Wine, forks (starting a program) or may set a variable of the C
// library's environment (the first SHA-1: bcrypt.dll sets one while it loads GnuTLS). A fork taken
// while another thread holds the environment's lock leaves the new process stuck on that lock for
// ever, and the job waiting on it. Windows itself needs none of this: it costs one lock per start
// and one at the first hash.
inline Mutex& wine_fork_lock() {
    static Mutex lock;
    return lock;
}

}  // namespace tessivar
