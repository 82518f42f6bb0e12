/*
 * Finds out whether a failed create or rename is due to the name itself by trying that name in a
 * scratch folder. The error code is checked first, so unrelated failures cost no disk access.
 */
#include "engine/fs/refused_names.h"

#include <cerrno>

#include "engine/fs/file_io.h"
#include "engine/fs/file_system.h"
#include "engine/util/paths.h"

namespace tessivar {

namespace {

bool may_be_refused_name(int error_number) {
    return error_number == ENOENT || error_number == EINVAL || error_number == EPERM ||
           error_number == EILSEQ;
}

}  // namespace

bool file_system_refuses_name(const std::string& name_stem, const std::string& name) {
    FileSystem& files = file_system();
    const std::string folder = name_stem + "names-" + unique_suffix();
    // Without the folder nothing is learnt about the name, so it is not blamed.
    if (files.make_folder(folder, 0700) != 0) return false;
    const std::string path = join_path(folder, name);
    OpenFile file;
    const int error = file.open(path, OpenFor::new_file, 0600);
    if (error == 0) {
        file.reset();
        files.remove_file(path);
    }
    files.remove_folder(folder);
    // A successful create leaves 0, which matches none of the codes and gives false.
    return may_be_refused_name(error);
}

bool failed_for_refused_name(int error_number, const std::string& name_stem,
                             const std::string& name) {
    return may_be_refused_name(error_number) && file_system_refuses_name(name_stem, name);
}

}  // namespace tessivar
