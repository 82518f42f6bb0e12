#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessivar {

// An open file or folder: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle NO_FILE = -1;

enum class FileKind : std::uint8_t { regular, folder, link, other };

// What the engine needs to know of a file. Times count nanoseconds since 1970-01-01 UTC.
struct FileStatus {
    FileKind kind = FileKind::other;
    std::uint32_t permissions = 0;  // POSIX permission bits; Windows knows only the write bits
    // Together they tell one file from another: device and inode number, or a Windows volume's
    // serial number and the file's index on it.
    std::uint64_t device = 0;
    std::uint64_t file_id = 0;
    std::int64_t size = 0;
    std::int64_t access_ns = 0;
    std::int64_t modify_ns = 0;
    std::int64_t change_ns = 0;

    bool same_file(const FileStatus& other) const {
        return device == other.device && file_id == other.file_id;
    }
};

struct FolderEntry {
    std::string name;
    FileKind kind = FileKind::other;  // of the entry itself: a link is a link
    // The entry's status as the listing gives it, where the system's listing carries one
    // (Windows) and the entry is no link: kind, permissions, size and times. A listing names no
    // volume and no file index: `device` and `file_id` are 0.
    std::optional<FileStatus> status;
};

// A name in a folder with its status, as the folder's listing gives them.
struct ListedStatus {
    std::string name;
    FileStatus status;
};

enum class OpenFor : std::uint8_t {
    reading,            // an existing file; a pipe or a device does not block the open
    reading_no_follow,  // the same, but a link is refused
    new_file,           // writing a file created by this very call, never through a link
    folder,             // looking names up in it
    retiming,           // an existing file whose times are to be set, never through a link
    lock_file,          // read and written, made when missing, never through a link; on Windows
                        // no one removes or renames it while it is open
};

// Every call the engine makes to the file system and to other processes, so that it runs on
// POSIX and on Windows alike and tests can make any call fail. Calls return 0 or an errno value
// (Windows errors are translated); reads and writes return the bytes moved or minus an errno
// value. A call may move fewer bytes than asked or fail with EINTR; callers retry.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual int status(const std::string& path, FileStatus& status, bool follow_links) = 0;
    // A name looked up in an open folder, which spares the walk of the folder's whole path.
    virtual int status_at(FileHandle folder, const std::string& name, FileStatus& status,
                          bool follow_links) = 0;
    virtual int status_of(FileHandle file, FileStatus& status) = 0;
    // The status of `path`, a link not followed, whose folder lies on `device` (the folder's own
    // status says which): so does the name, and its device is not asked for again. On Windows
    // that is the volume's serial number, which Wine has another process find.
    virtual int status_on_device(std::uint64_t device, const std::string& path,
                                 FileStatus& status) = 0;
    // The absolute path of the existing `path`, with every link and ".." in it resolved.
    virtual int resolve(const std::string& path, std::string& resolved) = 0;

    virtual int open(const std::string& path, OpenFor purpose, FileHandle& file,
                     std::uint32_t permissions = 0666) = 0;
    virtual int close(FileHandle file) = 0;
    virtual std::int64_t read(FileHandle file, void* data, std::size_t size) = 0;
    virtual std::int64_t read_at(FileHandle file, void* data, std::size_t size,
                                 std::int64_t offset) = 0;
    virtual std::int64_t write(FileHandle file, const void* data, std::size_t size) = 0;
    // Moves the write position on without writing, leaving a hole where the file system can.
    virtual int skip(FileHandle file, std::int64_t bytes) = 0;
    virtual int resize(FileHandle file, std::int64_t size) = 0;
    virtual int set_permissions(FileHandle file, std::uint32_t permissions) = 0;
    virtual int set_times(FileHandle file, std::int64_t access_ns, std::int64_t modify_ns) = 0;

    // Makes a file's data survive a crash or a power cut.
    virtual int flush(FileHandle file) = 0;
    // Asks the system to forget the file's pages it holds in memory, so that the next read comes
    // from the drive. Where the system has no such call, it does nothing and says so with
    // ENOTSUP; the reads then may come from memory.
    virtual int drop_cached_pages(FileHandle file) = 0;
    // Starts reading the file into memory without waiting for it, so that reads of several files
    // are on their way at once. A hint: where the system has none, it does nothing.
    virtual int read_ahead(FileHandle file) = 0;
    // Makes the names created, replaced or removed in a folder survive a crash.
    virtual int flush_folder(const std::string& folder) = 0;
    // Makes everything written to the file system that holds `path` survive a crash.
    virtual int flush_file_system(const std::string& path) = 0;

    // Puts `from` in the place of `to`, in one step: `to` is either the old or the new file.
    virtual int replace(const std::string& from, const std::string& to) = 0;
    // Gives the file at `existing` (the end of its links) the second name `name`.
    virtual int link(const std::string& existing, const std::string& name) = 0;
    virtual int remove_file(const std::string& path) = 0;
    virtual int make_folder(const std::string& path, std::uint32_t permissions = 0777) = 0;
    virtual int remove_folder(const std::string& path) = 0;
    // Every name in `folder` but "." and "..", in the order the file system keeps them. A
    // listing that fails part way gives no names.
    virtual int list_folder(const std::string& folder, std::vector<FolderEntry>& entries) = 0;
    // The names in the open `folder` with their statuses, read from the listing itself where the
    // system's listing carries them (Windows), without opening any of them; ENOTSUP where it does
    // not (POSIX), and the caller asks each name. Names whose status the listing cannot fully
    // give (links and other reparse points) are left out, to be asked on their own. A listing
    // names no volume: `device` is 0, so a listed status tells no file from another.
    virtual int list_statuses(FileHandle folder, std::vector<ListedStatus>& entries) = 0;

    // Takes the operating system's exclusive lock on the open file without waiting: 0, or
    // EWOULDBLOCK while another open file holds it, in this process or another. The lock goes
    // with the open file: when it is closed, or its process ends in any way.
    virtual int lock_exclusive(FileHandle file) = 0;

    virtual std::int64_t process_id() = 0;
    // Whether the process that wrote a temporary name is still running.
    virtual bool process_alive(std::int64_t pid) = 0;
};

// The operating system's own file system.
FileSystem& platform_file_system();

// A path as another program (the converter) is best handed it: on Windows one too long for
// programs unaware of long paths to open goes in its "\\?\" form; elsewhere it stays as it is.
std::string path_for_programs(const std::string& path);

// The file system the engine works through: the platform's, unless a test put another in place.
FileSystem& file_system();

// Puts `replacement` in place for the whole process (nullptr: the platform's again) and returns
// what was in place. For tests, while no job runs.
FileSystem* replace_file_system(FileSystem* replacement);

}  // namespace tessivar
