#pragma once

#include <string>

namespace tessivar {

// Folder trees made, removed and copied through the engine's file system, so that they take the
// same paths as every other call (on Windows their long form, past 260 characters).

// Makes `folder` with its missing parents; 0 when it is a folder now, or the errno value of the
// failure.
int make_folder_tree(const std::string& folder);

// Removes `path` and everything below it, links themselves and never what they lead to; a
// missing path is no failure. 0, or the errno value of the first failure (the rest is still
// removed as far as it goes).
int remove_tree(const std::string& path);

// Copies the bytes of the file at `from` into a new file `to`; 0 or the errno value of the
// failure, which leaves no `to` behind.
int copy_plain_file(const std::string& from, const std::string& to);

}  // namespace tessivar
