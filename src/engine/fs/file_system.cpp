/*
 * Picks the platform's file system or a replacement held in one process-wide atomic pointer, which
 * does not own it: the replacement must outlive its use.
 */
#include "engine/fs/file_system.h"

#include <atomic>

namespace tessivar {

namespace {

std::atomic<FileSystem*> replacement_in_place{nullptr};

}  // namespace

FileSystem& file_system() {
    FileSystem* replacement = replacement_in_place.load(std::memory_order_relaxed);
    return replacement ? *replacement : platform_file_system();
}

FileSystem* replace_file_system(FileSystem* replacement) {
    return replacement_in_place.exchange(replacement);
}

}  // namespace tessivar
