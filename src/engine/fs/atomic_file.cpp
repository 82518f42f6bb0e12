/*
 * Writes a file under a unique temporary name and moves it over its target on commit. The
 * constructor creates the file, write() fills it and commit() makes it final; an object destroyed
 * before a successful commit removes its temporary file. Errors arrive as numbers and leave
 * through fail(), which throws what the chosen wording makes of them.
 */
#include "engine/fs/atomic_file.h"

#include <cerrno>
#include <utility>

#include "engine/util/paths.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

constexpr int NAME_ATTEMPTS = 100;

}  // namespace

std::system_error os_failure_text(AtomicStep step, int error_number, const std::string& temporary,
                                  const std::string& target) {
    // Only a failed replace involves both paths; the other steps touch the temporary file alone.
    if (step == AtomicStep::replace) return os_error(error_number, temporary, target);
    return os_error(error_number, temporary);
}

AtomicFile::AtomicFile(std::string target, std::string name_stem, std::uint32_t permissions,
                       AtomicFailureText wording)
    : target_(std::move(target)), wording_(wording) {
    // Starts as EEXIST so that the loop runs a first time; after that only a name already taken
    // leads to another attempt, up to 100.
    int error = EEXIST;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && error == EEXIST; ++attempt) {
        temporary_ = name_stem + unique_suffix();
        error = file_.open(temporary_, OpenFor::new_file, permissions);
    }
    if (error != 0) fail(AtomicStep::create, error);
    created_ = true;
}

AtomicFile::~AtomicFile() {
    if (committed_ || !created_) return;
    // Closed before it is removed, as some platforms refuse to remove an open file.
    file_.reset();
    file_system().remove_file(temporary_);
}

void AtomicFile::fail(AtomicStep step, int error_number) const {
    throw wording_(step, error_number, temporary_, target_);
}

void AtomicFile::write(const void* data, std::size_t size) {
    if (const int error = write_all(file_.get(), data, size)) fail(AtomicStep::write, error);
}

void AtomicFile::commit(Durability durability) {
    FileSystem& files = file_system();
    if (durability == Durability::now) {
        // The data must reach the disk before the rename does, or a crash could leave the target's
        // name on an incomplete file.
        if (const int error = files.flush(file_.get())) fail(AtomicStep::flush, error);
    }
    if (const int error = file_.close_checked()) fail(AtomicStep::close, error);
    if (const int error = files.replace(temporary_, target_)) fail(AtomicStep::replace, error);
    // Set only after the replace, so a failure in an earlier step still has the destructor remove
    // the temporary file.
    committed_ = true;
    // Failure here goes unreported: the new file is already in place, and some file systems
    // cannot flush a folder at all.
    if (durability == Durability::now) files.flush_folder(parent_folder(target_));
}

}  // namespace tessivar
