#pragma once

#include <string>

namespace tessivar {

// Whether the file system refuses `name` itself: a character that FAT, exFAT or NTFS under
// Windows's rules does not take (a:b.jpg, why?.jpg), a name Windows reserves, or bytes that are
// no text. The name is tried in a private folder whose path starts with `name_stem` (a path in
// the folder in question), which is removed again. Drivers report a refused name as "no such
// file", "invalid argument", "operation not permitted" or "illegal byte sequence".
bool file_system_refuses_name(const std::string& name_stem, const std::string& name);

// Whether a failure with `error_number` to create `name`, or to rename a file to it, came from
// the file system refusing the name: only the answers drivers give for that are looked into.
bool failed_for_refused_name(int error_number, const std::string& name_stem,
                             const std::string& name);

}  // namespace tessivar
