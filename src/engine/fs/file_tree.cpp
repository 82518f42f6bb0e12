/*
 * Builds, deletes and copies through whatever file_system() returns. Making a tree recurses
 * upwards to the missing parents, removing one recurses downwards before the folder itself goes,
 * and copying streams blocks through two OpenFile objects.
 */
#include "engine/fs/file_tree.h"

#include <cerrno>
#include <vector>

#include "engine/fs/file_io.h"
#include "engine/fs/file_system.h"
#include "engine/util/paths.h"

namespace tessivar {

int make_folder_tree(const std::string& folder) {
    FileSystem& files = file_system();
    FileStatus status;
    if (files.status(folder, status, true) == 0)
        return status.kind == FileKind::folder ? 0 : EEXIST;
    const std::string parent = parent_folder(folder);
    // The recursion ends at a path that exists, or where parent_folder gives back its argument or
    // "."; without this test a missing root would recurse for ever.
    if (parent != folder && parent != ".") {
        if (const int error = make_folder_tree(parent)) return error;
    }
    const int error = files.make_folder(folder);
    if (error == EEXIST) {
        // Made meanwhile by someone else: a folder is all that was asked for.
        if (files.status(folder, status, true) == 0 && status.kind == FileKind::folder) return 0;
    }
    return error;
}

int remove_tree(const std::string& path) {
    FileSystem& files = file_system();
    FileStatus status;
    if (const int error = files.status(path, status, false)) return error == ENOENT ? 0 : error;
    if (status.kind != FileKind::folder) {
        const int error = files.remove_file(path);
        return error == ENOENT ? 0 : error;
    }
    std::vector<FolderEntry> entries;
    int first_error = files.list_folder(path, entries);
    for (const FolderEntry& entry : entries) {
        const int error = remove_tree(join_path(path, entry.name));
        if (first_error == 0) first_error = error;
    }
    const int error = files.remove_folder(path);
    // A child that could not be removed makes this removal fail too; keeping the first error
    // reports the cause, not the full folder.
    if (first_error == 0 && error != ENOENT) first_error = error;
    return first_error;
}

int copy_plain_file(const std::string& from, const std::string& to) {
    OpenFile source;
    if (const int error = source.open(from, OpenFor::reading)) return error;
    OpenFile target;
    // An existing `to` is refused here, before the removal below can be reached, so a file already
    // there is left alone.
    if (const int error = target.open(to, OpenFor::new_file, 0600)) return error;
    std::vector<char> buffer(1 << 20);
    int error = 0;
    for (;;) {
        const std::int64_t got = read_some(source.get(), buffer.data(), buffer.size());
        if (got <= 0) {
            error = static_cast<int>(-got);
            break;
        }
        if ((error = write_all(target.get(), buffer.data(), static_cast<std::size_t>(got))) != 0)
            break;
    }
    // The close may be the first to report a lost write, so its result counts unless an earlier
    // error is held.
    if (const int closed = target.close_checked(); error == 0) error = closed;
    if (error != 0) file_system().remove_file(to);
    return error;
}

}  // namespace tessivar
