#include "engine/job/file_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/atomic_file.h"
#include "engine/fs/file_io.h"
#include "engine/fs/refused_names.h"
#include "engine/fs/sha1.h"
#include "engine/util/paths.h"
#include "engine/util/per_thread.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

bool all_zero(const char* data, std::size_t size) {
    static constexpr char ZEROS[4096] = {};
    for (std::size_t done = 0; done < size; done += sizeof(ZEROS)) {
        const std::size_t part = std::min(size - done, sizeof(ZEROS));
        if (std::memcmp(data + done, ZEROS, part) != 0) return false;
    }
    return true;
}

// The largest file FAT32 holds. Past it, FAT drivers answer EFBIG, or some EPERM or EINVAL, and
// one (fusefat) silently wraps a write around to the file's start.
constexpr std::int64_t FAT32_LARGEST_FILE = 0xFFFFFFFFLL;

bool too_large_for_destination(int error_number, std::int64_t size) {
    return error_number == EFBIG ||
           (size > FAT32_LARGEST_FILE && (error_number == EPERM || error_number == EINVAL));
}

// Drivers that keep no permission bits answer a change of them so.
bool keeps_no_permissions(int error_number) {
    return error_number == EPERM || error_number == ENOSYS || error_number == ENOTSUP ||
           error_number == EOPNOTSUPP;
}

// A failure of the temporary copy, told in terms of the target: the user never meant the
// temporary name, and a refused name must not read as a missing file.
std::system_error copy_failure_text(AtomicStep step, int error_number, const std::string& temporary,
                                    const std::string& target) {
    if (error_number == EFBIG) return too_large_error(target);
    if (step == AtomicStep::replace &&
        failed_for_refused_name(error_number, temporary_name_stem(parent_folder(target)),
                                std::string(base_name(target)))) {
        return refused_name_error(error_number, target);
    }
    return os_failure_text(step, error_number, temporary, target);
}

// Some drivers (fusefat) date a file anew when it takes its name. The copy then gets the
// source's times once more; what it records is what its own name shows, as a later run sees it.
std::int64_t modify_time_under_own_name(const std::string& target, const FileStatus& source,
                                        const FileStatus& written) {
    FileSystem& files = file_system();
    FileStatus placed;
    if (const int error = files.status(target, placed, false)) throw os_error(error, target);
    if (placed.modify_ns == written.modify_ns) return placed.modify_ns;
    {
        OpenFile file;
        if (const int error = file.open(target, OpenFor::retiming)) throw os_error(error, target);
        if (const int error = files.set_times(file.get(), source.access_ns, source.modify_ns))
            throw os_error(error, target);
    }
    if (const int error = files.status(target, placed, false)) throw os_error(error, target);
    return placed.modify_ns;
}

}  // namespace

bool same_content_status(const FileStatus& before, const FileStatus& after) {
    return before.same_file(after) && before.size == after.size &&
           before.modify_ns == after.modify_ns && before.change_ns == after.change_ns;
}

namespace {

// One target of a copy: its temporary file, written block by block, then put in place.
class CopyTarget {
public:
    CopyTarget(const std::string& src, const std::string& target, const FileStatus& source)
        : source_(source) {
        FileStatus target_status;
        if (file_system().status(target, target_status, true) == 0 &&
            target_status.same_file(source)) {
            throw std::system_error(EINVAL, std::generic_category(),
                                    "'" + src + "' and '" + target + "' are the same file");
        }
        // Made with the source's permission bits where the process's mask lets it, so that most
        // copies need no change of them afterwards; always writable by its owner while written.
        file_.emplace(target, temporary_name_stem(parent_folder(target)),
                      (source.permissions & 0777) | 0600, copy_failure_text);
    }

    // Blocks of zeros become holes, so a sparse file stays sparse.
    void write(const char* data, std::size_t size) {
        try {
            if (size >= 4096 && all_zero(data, size)) {
                if (const int error = file_system().skip(file_->handle(), size))
                    throw os_error(error, file_->temporary());
                ends_in_hole_ = true;
                return;
            }
            ends_in_hole_ = false;
            file_->write(data, size);
        } catch (const std::system_error& failure) {
            if (too_large_for_destination(failure.code().value(), source_.size))
                throw too_large_error(file_->target());
            throw;
        }
    }

    CopiedFile finish(std::int64_t length, const std::string& sha1) {
        FileSystem& files = file_system();
        if (ends_in_hole_) {
            if (const int error = files.resize(file_->handle(), length))
                throw os_error(error, file_->temporary());
        }
        CopiedFile copied;
        copied.sha1 = sha1;
        if (const int error =
                files.set_times(file_->handle(), source_.access_ns, source_.modify_ns))
            throw os_error(error, file_->temporary());
        // The times as this file system keeps them, which may be coarser than the source's.
        FileStatus written;
        if (const int error = files.status_of(file_->handle(), written))
            throw os_error(error, file_->temporary());
        // A change of permission bits leaves the file's modification time as it is.
        if (written.permissions != source_.permissions) {
            if (const int error = files.set_permissions(file_->handle(), source_.permissions)) {
                if (!keeps_no_permissions(error)) throw os_error(error, file_->temporary());
                copied.permissions_kept = false;
            }
        }
        // A driver that lost bytes on the way (one wraps writes past 4 GiB around) must not leave
        // a short file standing as the copy.
        if (written.size != length) {
            if (length > FAT32_LARGEST_FILE) throw too_large_error(file_->target());
            throw os_error(EIO, file_->target());
        }
        copied.size = written.size;
        copied.device = written.device;
        // Copies are made durable all at once, when the job flushes the destination's file
        // system. Windows lets only an administrator flush a whole volume, so there each copy is
        // flushed.
#ifdef _WIN32
        file_->commit(Durability::now);
#else
        file_->commit(Durability::later);
#endif
        copied.mtime_ns = modify_time_under_own_name(file_->target(), source_, written);
        return copied;
    }

private:
    const FileStatus& source_;
    std::optional<AtomicFile> file_;
    bool ends_in_hole_ = false;
};

}  // namespace

std::vector<CopyToTarget> copy_file_to_each(const std::string& src,
                                            const std::vector<std::string>& targets,
                                            const FileStatus* expected,
                                            const std::string* expected_sha1) {
    FileSystem& files = file_system();
    // Opened so that a pipe or a device is refused instead of waited on for ever.
    OpenFile from;
    if (const int error = from.open(src, OpenFor::reading)) throw os_error(error, src);
    // A caller that looked at the source already need not have it looked at again: the look at
    // the end tells whether the file opened is that file, as it was.
    FileStatus source_status;
    if (expected) {
        source_status = *expected;
    } else if (const int error = files.status_of(from.get(), source_status)) {
        throw os_error(error, src);
    }
    if (source_status.kind != FileKind::regular) throw not_a_regular_file(src);

    std::vector<CopyToTarget> results(targets.size());
    std::vector<std::optional<CopyTarget>> live(targets.size());
    std::size_t live_count = 0;
    const auto drop = [&](std::size_t index) {
        results[index].failure = std::current_exception();
        live[index].reset();
        --live_count;
    };
    for (std::size_t i = 0; i < targets.size(); ++i) {
        try {
            live[i].emplace(src, targets[i], source_status);
            ++live_count;
        } catch (const std::exception&) {
            results[i].failure = std::current_exception();
        }
    }
    if (live_count == 0) return results;

    // The file is read once for every target and for its hash. A file that turns out longer than
    // it was is not the file that was looked at (and a device put in its place never ends); one
    // that gave all its bytes in a short read has no more to give.
    static constexpr std::size_t BUFFER_SIZE = 1 << 20;
    static PerThread<std::string> buffers;
    std::string& buffer = buffers.get();
    if (buffer.size() != BUFFER_SIZE) buffer.resize(BUFFER_SIZE);
    Sha1Digest digest;
    std::int64_t length = 0;
    while (live_count > 0) {
        const std::int64_t got = read_some(from.get(), buffer.data(), BUFFER_SIZE);
        if (got < 0) throw os_error(static_cast<int>(-got), src);
        if (got == 0) break;
        const auto size = static_cast<std::size_t>(got);
        length += got;
        if (length > source_status.size) throw SourceChangedError(src);
        digest.update(buffer.data(), size);
        for (std::size_t i = 0; i < live.size(); ++i) {
            if (!live[i]) continue;
            try {
                live[i]->write(buffer.data(), size);
            } catch (const std::exception&) {
                drop(i);
            }
        }
        if (length == source_status.size && size < BUFFER_SIZE) break;
    }
    if (live_count == 0) return results;
    const std::string sha1 = digest.hex();
    if (expected_sha1 && sha1 != *expected_sha1) throw RecordedContentError(src);
    FileStatus after;
    if (const int error = files.status_of(from.get(), after)) throw os_error(error, src);
    if (!same_content_status(expected ? *expected : source_status, after))
        throw SourceChangedError(src);
    for (std::size_t i = 0; i < live.size(); ++i) {
        if (!live[i]) continue;
        try {
            results[i].copied = live[i]->finish(length, sha1);
        } catch (const std::exception&) {
            drop(i);
        }
    }
    return results;
}

CopiedFile copy_file_atomically(const std::string& src, const std::string& target,
                                const FileStatus* expected) {
    std::vector<CopyToTarget> results = copy_file_to_each(src, {target}, expected);
    if (results.front().failure) std::rethrow_exception(results.front().failure);
    return std::move(*results.front().copied);
}

std::string temporary_name_stem(const std::string& folder) {
    return join_path(
        folder, std::string(TEMP_FILE_PREFIX) + std::to_string(file_system().process_id()) + "-");
}

void sync_file(const std::string& path) {
    OpenFile file;
    if (const int error = file.open(path, OpenFor::reading)) throw os_error(error, path);
    if (const int error = file_system().flush(file.get())) throw os_error(error, path);
}

}  // namespace tessivar
