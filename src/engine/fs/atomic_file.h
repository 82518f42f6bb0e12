#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "engine/fs/file_io.h"

namespace tessivar {

// What an atomic write was doing when it failed.
enum class AtomicStep { create, write, flush, close, replace };

// Words a failure of an atomic write; each writer says it its own way.
using AtomicFailureText = std::system_error (*)(AtomicStep step, int error_number,
                                                const std::string& temporary,
                                                const std::string& target);

// The words of any failure of the operating system on the temporary file: "[Errno 28] No space
// left on device: 'folder/.tessivar-tmp-...'", with "-> 'target'" after a failed replace.
std::system_error os_failure_text(AtomicStep step, int error_number, const std::string& temporary,
                                  const std::string& target);

// Whether a finished file must survive a crash at once, or whether its writer makes the whole
// file system durable later in one go (many copies, one flush).
enum class Durability { now, later };

// A file written under a temporary name beside its target, which takes the target's place only
// when it is whole: a crash, a full disk or any failure leaves the old target as it was and no
// temporary file behind. Every failure throws the std::system_error that `wording` gives.
class AtomicFile {
public:
    // The temporary file is `name_stem` followed by a unique suffix, in the target's folder;
    // it is created with `permissions` (less the process's umask).
    AtomicFile(std::string target, std::string name_stem, std::uint32_t permissions,
               AtomicFailureText wording = os_failure_text);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    FileHandle handle() const { return file_.get(); }
    const std::string& temporary() const { return temporary_; }
    const std::string& target() const { return target_; }

    void write(const void* data, std::size_t size);
    // Flushes (with Durability::now), closes and puts the file in the target's place.
    void commit(Durability durability);

private:
    [[noreturn]] void fail(AtomicStep step, int error_number) const;

    const std::string target_;
    const AtomicFailureText wording_;
    std::string temporary_;
    OpenFile file_;
    bool created_ = false;
    bool committed_ = false;
};

}  // namespace tessivar
