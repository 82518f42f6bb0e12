#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/fs/file_system.h"

namespace tessivar {

// Owns an open file of the engine's file system and closes it when it goes.
class OpenFile {
public:
    OpenFile() = default;
    ~OpenFile() { reset(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OpenFile(OpenFile&& other) noexcept : handle_(std::exchange(other.handle_, NO_FILE)) {}
    OpenFile& operator=(OpenFile&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, NO_FILE);
        }
        return *this;
    }

    // Opens `path`; 0 or the errno value of the failure.
    int open(const std::string& path, OpenFor purpose, std::uint32_t permissions = 0666);
    FileHandle get() const { return handle_; }
    bool is_open() const { return handle_ != NO_FILE; }
    void reset();
    // Closes now and reports a failure of the close itself (the last chance to see write errors).
    int close_checked();

private:
    FileHandle handle_ = NO_FILE;
};

// Writes all of `data`, again after an interruption or a short write; 0 or an errno value.
int write_all(FileHandle file, const void* data, std::size_t size);

// Reads up to `size` bytes, again after an interruption; the bytes read or minus an errno value.
std::int64_t read_some(FileHandle file, void* data, std::size_t size);

// Eight letters or digits, different on every call, for names no one else has taken yet.
std::string unique_suffix();

}  // namespace tessivar
