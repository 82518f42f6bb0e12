/*
 * Declares the Linux and macOS implementation of the FileSystem interface, through which the
 * engine's file code reaches the operating system. Callers open a path to get a FileHandle, pass
 * that handle to the calls that read, write or query the file, and close it at the end. Results
 * come back as codes: sha1_of_file takes a non-zero int from status_of as an errno value, and
 * read_blocks takes a negative count from read_at as a negated one.
 */
#pragma once

#include <sys/stat.h>

#include "engine/fs/file_system.h"

namespace tessivar {

// The file system of Linux and macOS.
class PosixFileSystem final : public FileSystem {
public:
    int status(const std::string& path, FileStatus& status, bool follow_links) override;
    int status_at(FileHandle folder, const std::string& name, FileStatus& status,
                  bool follow_links) override;
    int status_of(FileHandle file, FileStatus& status) override;
    int status_on_device(std::uint64_t device, const std::string& path,
                         FileStatus& status) override;
    int resolve(const std::string& path, std::string& resolved) override;
    int open(const std::string& path, OpenFor purpose, FileHandle& file,
             std::uint32_t permissions) override;
    int close(FileHandle file) override;
    std::int64_t read(FileHandle file, void* data, std::size_t size) override;
    // read_blocks calls this from two threads on one handle, so a read must depend on `offset`
    // alone and not on a shared position. A short count does not mean the end of the file there;
    // only 0 does, and -EINTR is tried again.
    std::int64_t read_at(FileHandle file, void* data, std::size_t size,
                         std::int64_t offset) override;
    std::int64_t write(FileHandle file, const void* data, std::size_t size) override;
    int skip(FileHandle file, std::int64_t bytes) override;
    int resize(FileHandle file, std::int64_t size) override;
    int set_permissions(FileHandle file, std::uint32_t permissions) override;
    int set_times(FileHandle file, std::int64_t access_ns, std::int64_t modify_ns) override;
    int flush(FileHandle file) override;
    int drop_cached_pages(FileHandle file) override;
    int read_ahead(FileHandle file) override;
    int flush_folder(const std::string& folder) override;
    int flush_file_system(const std::string& path) override;
    int replace(const std::string& from, const std::string& to) override;
    int link(const std::string& existing, const std::string& name) override;
    int remove_file(const std::string& path) override;
    int make_folder(const std::string& path, std::uint32_t permissions) override;
    int remove_folder(const std::string& path) override;
    int list_folder(const std::string& folder, std::vector<FolderEntry>& entries) override;
    int list_statuses(FileHandle folder, std::vector<ListedStatus>& entries) override;
    int lock_exclusive(FileHandle file) override;
    std::int64_t process_id() override;
    bool process_alive(std::int64_t pid) override;
};

// A status as the layer gives it, from the operating system's own.
FileStatus status_from(const struct stat& st);

}  // namespace tessivar
