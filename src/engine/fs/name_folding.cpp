#include "engine/fs/name_folding.h"

#include "engine/fs/file_io.h"
#include "engine/fs/file_system.h"

namespace tessivar {

#ifndef _WIN32
namespace {

// Whether another spelling finds the probe. Its name is new and unique, so any file found by
// another spelling is the probe itself (file numbers cannot tell: FUSE drivers give each name
// a number of its own).
bool found_as(const std::string& spelling) {
    FileStatus status;
    return file_system().status(spelling, status, false) == 0;
}

// The probe's name carries an upper-case letter and an accented letter in its composed form, so
// one file answers both questions. A file system that refuses accented names (some FAT drivers)
// is asked about case alone: it can hold no two names that differ in their composition.
NameFolding probe_folding(const std::string& name_stem) {
    static constexpr const char* COMPOSED_E = "\xC3\xA9";     // é as one character
    static constexpr const char* DECOMPOSED_E = "e\xCC\x81";  // e and a combining acute accent
    FileSystem& files = file_system();
    const std::string stem = name_stem + "fold-" + unique_suffix() + "-";
    bool accented = true;
    std::string created = stem + "X" + COMPOSED_E;
    OpenFile file;
    if (file.open(created, OpenFor::new_file, 0600) != 0) {
        accented = false;
        created = stem + "X";
        if (file.open(created, OpenFor::new_file, 0600) != 0) return {};
    }
    NameFolding folding;
    folding.case_blind = found_as(stem + "x" + (accented ? COMPOSED_E : ""));
    folding.normalization_blind = accented && found_as(stem + "X" + DECOMPOSED_E);
    file.reset();
    files.remove_file(created);
    return folding;
}

}  // namespace
#endif

NameFolding destination_name_folding(const std::string& name_stem) {
#ifdef _WIN32
    (void)name_stem;
    return NameFolding{true, false};
#else
    return probe_folding(name_stem);
#endif
}

}  // namespace tessivar
