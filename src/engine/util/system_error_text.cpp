/*
 * Builds std::system_error objects whose messages name the file concerned, and turns caught
 * failures back into text. The error number stays in the code for callers to test, while the
 * wording is composed here. Building and reading belong together: the constructor adds a category
 * message that failure_text takes off again.
 */
#include "engine/util/system_error_text.h"

#include <cerrno>
#include <cstring>

namespace tessivar {

namespace {

std::string errno_text(int error_number) {
    return "[Errno " + std::to_string(error_number) + "] " + std::strerror(error_number);
}

}  // namespace

std::system_error os_error(int error_number, const std::string& path) {
    return std::system_error(error_number, std::generic_category(),
                             errno_text(error_number) + ": '" + path + "'");
}

std::system_error os_error(int error_number, const std::string& path, const std::string& other) {
    return std::system_error(error_number, std::generic_category(),
                             errno_text(error_number) + ": '" + path + "' -> '" + other + "'");
}

// There is no failed system call behind this one, so EINVAL is supplied as the code.
std::system_error not_a_regular_file(const std::string& path) {
    return std::system_error(EINVAL, std::generic_category(),
                             "'" + path + "' is not a regular file");
}

std::system_error refused_name_error(int error_number, const std::string& path) {
    return std::system_error(
        error_number, std::generic_category(),
        "the destination's file system does not accept this name: '" + path + "'");
}

std::system_error too_large_error(const std::string& path) {
    return std::system_error(EFBIG, std::generic_category(),
                             errno_text(EFBIG) +
                                 ": the destination's file system takes no file this large "
                                 "(FAT32 stops at 4 GiB): '" +
                                 path + "'");
}

std::string failure_text(const std::exception& failure) {
    // std::system_error appends ": <category message>" to what() — keep only our own text.
    if (const auto* os = dynamic_cast<const std::system_error*>(&failure)) {
        std::string text = os->what();
        // With code 13 on Linux, what() reads "[Errno 13] Permission denied: 'a': Permission
        // denied", and the last repetition is cut.
        const std::string suffix = ": " + os->code().message();
        if (text.size() > suffix.size() &&
            text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            text.resize(text.size() - suffix.size());
        }
        // Text without that ending is returned whole.
        return text;
    }
    return failure.what();
}

}  // namespace tessivar
