#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

#include "engine/fs/file_system.h"

namespace tessivar {

// The kinds of calls a FailingFileSystem tells apart; the status calls are one kind, and so are
// both reads.
enum class FileCall : std::uint8_t {
    status,
    resolve,
    open,
    close,
    read,
    write,
    skip,
    resize,
    set_permissions,
    set_times,
    flush,
    drop_cached_pages,
    read_ahead,
    flush_folder,
    flush_file_system,
    replace,
    link,
    remove_file,
    make_folder,
    remove_folder,
    list_folder,
    list_statuses,
    lock_exclusive,
    kinds
};

// Passes every call on to a real file system, except the calls a test planned to fail: a full
// disk, an input/output error, an interruption, a short write, a rename refused. Tests thereby
// reach every failure path without root, special mounts or a full disk.
class FailingFileSystem final : public FileSystem {
public:
    static constexpr int EVERY_CALL_AFTER = 0;

    explicit FailingFileSystem(FileSystem& real = platform_file_system()) : real_(real) {}

    // The `nth` call of `call` from now on (1: the next one) fails with `error` and does nothing;
    // so do the `times` - 1 calls after it (EVERY_CALL_AFTER: all of them).
    void fail(FileCall call, int error, int nth = 1, int times = 1);
    // The `nth` write from now on writes no more than `bytes` of what it is given.
    void shorten_write(std::size_t bytes, int nth = 1);
    // Makes every call of `call` from now on take `delay` longer, as a NAS's round trip does.
    void slow_down(FileCall call, std::chrono::microseconds delay);
    // Makes every replace from now on date the renamed file to the present, as fusefat does.
    void date_renamed_files_anew();
    // Lets every call through from now on.
    void clear_faults();
    // How many calls of `call` were made since this file system was made.
    int calls(FileCall call);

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

private:
    struct Fault {
        FileCall call;
        int first;  // counted from the file system's first call of its kind
        int last;
        int error;  // 0: a short write
        std::size_t short_write = 0;
    };
    struct Verdict {
        int error = 0;
        std::size_t short_write = 0;
        bool planned = false;
    };

    // Counts the call, waits out its delay and says what the plan holds for it.
    Verdict next(FileCall call);
    // 0 when the call is to go through, else its planned error.
    int planned_error(FileCall call);

    FileSystem& real_;
    std::mutex mutex_;
    std::array<int, static_cast<std::size_t>(FileCall::kinds)> counts_{};
    std::vector<Fault> faults_;
    std::array<std::chrono::microseconds, static_cast<std::size_t>(FileCall::kinds)> delays_{};
    bool dates_renamed_files_ = false;
};

// Puts a file system in place for the life of a test.
class FileSystemInPlace {
public:
    explicit FileSystemInPlace(FileSystem& files) : previous_(replace_file_system(&files)) {}
    ~FileSystemInPlace() { replace_file_system(previous_); }
    FileSystemInPlace(const FileSystemInPlace&) = delete;
    FileSystemInPlace& operator=(const FileSystemInPlace&) = delete;

private:
    FileSystem* previous_;
};

}  // namespace tessivar
