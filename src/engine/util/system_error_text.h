#pragma once

#include <string>
#include <system_error>

namespace tessivar {

// A failure of the operating system on `path`, whose text reads
// "[Errno 2] No such file or directory: 'path'".
std::system_error os_error(int error_number, const std::string& path);
std::system_error os_error(int error_number, const std::string& path, const std::string& other);

// The failure for a source that is a pipe, a device or a folder where a file's content is needed.
std::system_error not_a_regular_file(const std::string& path);

// The failure for a name the destination's file system does not take, naming the file the
// engine meant to write (never a temporary name).
std::system_error refused_name_error(int error_number, const std::string& path);

// The failure for a file larger than the destination's file system takes (FAT32's 4 GiB).
std::system_error too_large_error(const std::string& path);

// The text a failure shows in notes and log lines.
std::string failure_text(const std::exception& failure);

}  // namespace tessivar
