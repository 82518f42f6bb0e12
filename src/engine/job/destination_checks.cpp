/*
 * Judges whether a destination folder clashes with the source, and whether a second destination
 * can be used at all. Paths are resolved before they are compared, and these comparisons come
 * before the disk is touched, so no trial file is written into an overlapping folder. A problem
 * comes back as Italian text, and nullopt means that none was found.
 */
#include "engine/job/destination_checks.h"

#include <cerrno>

#include "engine/fs/file_io.h"
#include "engine/fs/file_system.h"
#include "engine/job/file_copy.h"
#include "engine/util/paths.h"
#include "engine/util/system_error_text.h"

namespace tessivar {

namespace {

bool inside_or_around(const std::string& a, const std::string& b) {
    // Symmetric, so callers may pass the two folders in either order.
    return a == b || path_inside(a, b) || path_inside(b, a);
}

// 0 when a file can be made in `folder`; the errno value of the failure otherwise. The file is
// removed at once.
int write_probe(const std::string& folder) {
    OpenFile probe;
    const std::string path = temporary_name_stem(folder) + unique_suffix();
    // Creating a real file brings out refusals, such as a read-only volume, that the folder's
    // status alone need not show.
    if (const int error = probe.open(path, OpenFor::new_file, 0600)) return error;
    probe.reset();
    file_system().remove_file(path);
    return 0;
}

// The nearest folder above `path` that is there, from which the missing ones would be made.
std::optional<std::string> nearest_existing_parent(const std::string& path, FileStatus& status) {
    std::string folder = path;
    // Climbs one level per turn and stops at the root, where the parent is empty or the folder
    // itself. With only /a present, /a/b/c tries /a/b and then returns /a.
    while (true) {
        const std::string parent = parent_folder(folder);
        if (parent == folder || parent.empty()) return std::nullopt;
        folder = parent;
        if (file_system().status(folder, status, true) == 0) return folder;
    }
}

}  // namespace

bool destination_overlaps_source(const std::string& source, const std::string& dest) {
    const std::string resolved_source = resolved_folder(source);
    const std::string resolved_dest = resolved_folder(dest);
    // Tests nesting in one direction only, unlike inside_or_around.
    return resolved_source == resolved_dest || path_inside(resolved_source, resolved_dest);
}

std::optional<std::string> second_destination_problem(const Settings& settings) {
    const std::string& second = settings.second_dest;
    const std::string resolved = resolved_folder(second);
    const std::string first = resolved_folder(settings.dest);
    // Equality goes first because inside_or_around also accepts equal paths and would give the
    // less exact message.
    if (resolved == first) return "coincide con la destinazione: " + second;
    if (inside_or_around(resolved, first)) {
        return "è dentro la destinazione o la contiene: " + second + " -> " + settings.dest;
    }
    if (inside_or_around(resolved, resolved_folder(settings.source))) {
        return "è dentro la sorgente o la contiene: " + second + " -> " + settings.source;
    }
    FileStatus status;
    if (file_system().status(second, status, true) == 0) {
        if (status.kind != FileKind::folder) return "non è una cartella: " + second;
        if (const int error = write_probe(second)) {
            return "non scrivibile: " + failure_text(os_error(error, second));
        }
        return std::nullopt;
    }
    const std::optional<std::string> parent = nearest_existing_parent(second, status);
    // On success status describes the parent that was found, which may be a file and so unable to
    // hold new folders.
    if (!parent || status.kind != FileKind::folder) {
        return "impossibile crearla: " + second;
    }
    // The probe goes into the existing parent, and the missing folders are not created here; the
    // message still names the folder the user chose.
    if (const int error = write_probe(*parent)) {
        return "impossibile crearla: " + failure_text(os_error(error, second));
    }
    return std::nullopt;
}

}  // namespace tessivar
