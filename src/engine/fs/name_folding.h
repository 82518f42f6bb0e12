#pragma once

#include <string>
#include <string_view>

namespace tessivar {

// How a file system compares names. A case-blind one takes IMG_7.JPG and img_7.jpg for one
// name (exFAT, FAT, NTFS as Windows uses it, APFS and HFS+ as macOS formats them); a
// normalization-blind one also takes the composed and the decomposed spelling of an accented
// letter (caffè written with one character or with e and a combining accent) for one name
// (APFS, HFS+).
struct NameFolding {
    bool case_blind = false;
    bool normalization_blind = false;

    bool folds() const { return case_blind || normalization_blind; }
};

// The name as a file system with `folding` tells names apart: two names are one name there
// exactly when their folded names are equal. Letters are compared by their simple upper case,
// as exFAT's and NTFS's tables compare them. A name that is no valid UTF-8 folds only its ASCII
// letters.
std::string folded_name(std::string_view name, NameFolding folding);

// How the file system of a folder compares names. Windows's file systems are taken as
// case-blind, as they are by default, without asking. Elsewhere a file whose path starts with
// `name_stem` (a path in the folder) is created, looked up by other spellings of its name and
// removed again; a folder that cannot be written is taken to fold nothing.
NameFolding destination_name_folding(const std::string& name_stem);

}  // namespace tessivar
