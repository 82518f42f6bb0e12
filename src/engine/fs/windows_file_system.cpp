#include "engine/fs/windows_file_system.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>
#include <vector>

namespace tessivar {

namespace {

// FILETIME counts 100 ns ticks since 1601-01-01.
constexpr std::int64_t TICKS_TO_UNIX_EPOCH = 116444736000000000LL;
constexpr std::int64_t NS_PER_TICK = 100;
// ReadFile and WriteFile take 32-bit sizes.
constexpr std::size_t MAX_TRANSFER = 1u << 30;

HANDLE handle_of(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

FileHandle file_of(HANDLE handle) {
    return reinterpret_cast<FileHandle>(handle);
}

int last_error() {
    return errno_of_windows_error(::GetLastError());
}

std::int64_t ns_of(std::int64_t ticks) {
    return (ticks - TICKS_TO_UNIX_EPOCH) * NS_PER_TICK;
}

std::int64_t ns_of(const FILETIME& time) {
    return ns_of(static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                           time.dwLowDateTime));
}

FILETIME filetime_of(std::int64_t ns) {
    // Rounded down, as a file system with coarser times than the source's keeps them.
    std::int64_t ticks = ns / NS_PER_TICK;
    if (ns % NS_PER_TICK < 0) --ticks;
    const auto value = static_cast<std::uint64_t>(ticks + TICKS_TO_UNIX_EPOCH);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

std::string narrow(const wchar_t* text, std::size_t size) {
    if (size == 0) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0,
                                             nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), utf8.data(), length, nullptr,
                          nullptr);
    return utf8;
}

bool is_link_tag(DWORD tag) {
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// The handle's own path in "\\?\" form, links resolved; with VOLUME_NAME_NONE, without its
// volume.
int final_path(HANDLE handle, std::wstring& path, DWORD volume = VOLUME_NAME_DOS) {
    DWORD size = ::GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | volume);
    if (size == 0) return last_error();
    path.assign(size, L'\0');
    size = ::GetFinalPathNameByHandleW(handle, path.data(), size, FILE_NAME_NORMALIZED | volume);
    if (size == 0) return last_error();
    path.resize(size);
    return 0;
}

// Whether the handle opened by `full` is at that very path, no link on the way: its path on its
// volume is the end of `full`. Asking without the volume spares the volume's name, which Wine
// finds through the mount manager, a round trip to another process.
bool no_link_on_the_way(HANDLE handle, const std::wstring& full) {
    std::wstring on_volume;
    if (final_path(handle, on_volume, VOLUME_NAME_NONE) != 0 || on_volume.empty() ||
        !full.ends_with(on_volume))
        return false;
    // What is left of `full` must be its volume's root: "\\?\C:" or "\\?\UNC\server\share".
    const std::wstring_view root(full.data(), full.size() - on_volume.size());
    constexpr std::wstring_view UNC = L"\\\\?\\UNC\\";
    if (root.starts_with(UNC)) {
        const std::wstring_view share = root.substr(UNC.size());
        return !share.empty() && std::count(share.begin(), share.end(), L'\\') == 1 &&
               share.front() != L'\\' && share.back() != L'\\';
    }
    return root.size() == 6 && root.starts_with(L"\\\\?\\") && root[5] == L':';
}

int open_wide(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags,
              HANDLE& handle) {
    handle =
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, disposition, flags, nullptr);
    return handle == INVALID_HANDLE_VALUE ? last_error() : 0;
}

int status_of_wide(const std::wstring& path, FileStatus& status, bool follow_links) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    if (const int error = open_wide(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, flags, handle))
        return error;
    WindowsFileSystem files;
    const int error = files.status_of(file_of(handle), status);
    ::CloseHandle(handle);
    return error;
}

// Windows keeps one read-only bit; a folder can always be searched.
std::uint32_t permissions_of(DWORD attributes, FileKind kind) {
    const bool read_only = attributes & FILE_ATTRIBUTE_READONLY;
    return (read_only ? 0444 : 0666) | (kind == FileKind::folder ? 0111 : 0);
}

// The kind of the handle's file and its permission bits, from its attributes.
void set_kind_and_permissions(HANDLE handle, DWORD attributes, FileStatus& status) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tag;
        if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof(tag)) &&
            is_link_tag(tag.ReparseTag)) {
            status.kind = FileKind::link;
        }
    }
    if (status.kind != FileKind::link) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            status.kind = FileKind::folder;
        } else if (::GetFileType(handle) == FILE_TYPE_DISK) {
            status.kind = FileKind::regular;
        }
    }
    status.permissions = permissions_of(attributes, status.kind);
}

// The status of the handle's file, on the volume whose serial number is `volume`: everything but
// the volume comes from the file system's own records of the file, none of which Wine has to ask
// its mount manager for.
int status_on_volume(HANDLE handle, std::uint64_t volume, FileStatus& status) {
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic)) ||
        !::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof(standard)))
        return last_error();
    // The file's index on its volume, as GetFileInformationByHandle gives it.
    FILE_INTERNAL_INFORMATION internal;
    IO_STATUS_BLOCK io{};
    if (const NTSTATUS done = ::NtQueryInformationFile(handle, &io, &internal, sizeof(internal),
                                                       FileInternalInformation);
        done < 0)
        return errno_of_windows_error(::RtlNtStatusToDosError(done));
    status = FileStatus{};
    set_kind_and_permissions(handle, basic.FileAttributes, status);
    status.device = volume;
    status.file_id = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
    status.size = standard.EndOfFile.QuadPart;
    status.access_ns = ns_of(basic.LastAccessTime.QuadPart);
    status.modify_ns = ns_of(basic.LastWriteTime.QuadPart);
    status.change_ns = ns_of(basic.ChangeTime.QuadPart);
    return 0;
}

int result(BOOL done) {
    return done ? 0 : last_error();
}

}  // namespace

int errno_of_windows_error(unsigned long error) {
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NEGATIVE_SEEK:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_BROKEN_PIPE:
            return EPIPE;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return ENOSYS;
        default:
            return EIO;
    }
}

std::wstring long_path(const std::string& path) {
    std::wstring wide = widen(path);
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
    // The wide call resolves ".", ".." and relative paths beyond MAX_PATH too.
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

namespace {

// A listed name's status, from what the listing tells of it. The listing has no change time: the
// modification time stands for it.
FileStatus status_of_found(const WIN32_FIND_DATAW& item, FileKind kind) {
    FileStatus status;
    status.kind = kind;
    status.permissions = permissions_of(item.dwFileAttributes, kind);
    status.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(item.nFileSizeHigh) << 32) |
                                            item.nFileSizeLow);
    status.access_ns = ns_of(item.ftLastAccessTime);
    status.modify_ns = ns_of(item.ftLastWriteTime);
    status.change_ns = status.modify_ns;
    return status;
}

}  // namespace

int WindowsFileSystem::status(const std::string& path, FileStatus& status, bool follow_links) {
    return status_of_wide(long_path(path), status, follow_links);
}

int WindowsFileSystem::status_at(FileHandle folder, const std::string& name, FileStatus& status,
                                 bool follow_links) {
    // Opened by its name in the open folder, as NT opens every name: no path to build or to ask
    // the folder for (Wine answers that through the mount manager, and not past MAX_PATH).
    std::wstring wide = widen(name);
    if (wide.empty() || wide.size() * sizeof(wchar_t) > 0xFFFE) return ENOENT;
    UNICODE_STRING object_name;
    object_name.Buffer = wide.data();
    object_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, handle_of(folder),
                               nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS opened =
        ::NtCreateFile(&handle, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                       FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT |
                           (follow_links ? 0 : FILE_OPEN_REPARSE_POINT),
                       nullptr, 0);
    if (opened < 0) return errno_of_windows_error(::RtlNtStatusToDosError(opened));
    const int error = status_of(file_of(handle), status);
    ::CloseHandle(handle);
    return error;
}

int WindowsFileSystem::status_of(FileHandle file, FileStatus& status) {
    const HANDLE handle = handle_of(file);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) return last_error();
    FILE_BASIC_INFO basic;
    const bool has_change_time =
        ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic));
    status = FileStatus{};
    set_kind_and_permissions(handle, info.dwFileAttributes, status);
    status.device = info.dwVolumeSerialNumber;
    status.file_id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    status.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                            info.nFileSizeLow);
    status.access_ns = ns_of(info.ftLastAccessTime);
    status.modify_ns = ns_of(info.ftLastWriteTime);
    status.change_ns =
        has_change_time ? ns_of(basic.ChangeTime.QuadPart) : ns_of(info.ftLastWriteTime);
    return 0;
}

int WindowsFileSystem::status_on_device(std::uint64_t device, const std::string& path,
                                        FileStatus& status) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (const int error =
            open_wide(long_path(path), FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, handle))
        return error;
    // A file system that keeps some of those records apart answers the whole question instead.
    int error = status_on_volume(handle, device, status);
    if (error != 0) error = status_of(file_of(handle), status);
    ::CloseHandle(handle);
    return error;
}

int WindowsFileSystem::resolve(const std::string& path, std::string& resolved) {
    const std::wstring full = long_path(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (const int error = open_wide(full, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, handle))
        return error;
    std::wstring wide;
    const int error = no_link_on_the_way(handle, full) ? 0 : final_path(handle, wide);
    ::CloseHandle(handle);
    // Wine answers no final path past MAX_PATH: the full path, links unresolved, has to do there.
    if (error != 0 || wide.empty()) wide = full;
    // Given back in the form users know (a drive letter, or a server and share), without the
    // long path prefix.
    const std::wstring unc_prefix = L"\\\\?\\UNC\\";
    const std::wstring long_prefix = L"\\\\?\\";
    if (wide.rfind(unc_prefix, 0) == 0) {
        wide = L"\\\\" + wide.substr(unc_prefix.size());
    } else if (wide.rfind(long_prefix, 0) == 0) {
        wide = wide.substr(long_prefix.size());
    }
    resolved = narrow(wide.data(), wide.size());
    return 0;
}

int WindowsFileSystem::open(const std::string& path, OpenFor purpose, FileHandle& file,
                            std::uint32_t /*permissions: Windows keeps only a read-only bit*/) {
    const std::wstring wide = long_path(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    int error = 0;
    switch (purpose) {
        case OpenFor::reading:
            error =
                open_wide(wide, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, handle);
            break;
        case OpenFor::reading_no_follow:
        case OpenFor::retiming:
            error = open_wide(
                wide,
                purpose == OpenFor::retiming ? FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES
                                             : GENERIC_READ,
                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, handle);
            if (error == 0) {
                FileStatus status;
                if (status_of(file_of(handle), status) == 0 && status.kind == FileKind::link)
                    error = ELOOP;
            }
            break;
        case OpenFor::new_file:
            // CREATE_NEW fails on any name that is taken, a link included: nothing is followed.
            handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) error = last_error();
            break;
        case OpenFor::folder: {
            error =
                open_wide(wide, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, handle);
            // The attributes alone: a whole status asks for the volume too, which Wine answers
            // through the mount manager, a round trip to another process.
            FILE_BASIC_INFO basic;
            if (error == 0 &&
                ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic)) &&
                !(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                error = ENOTDIR;
            break;
        }
        case OpenFor::lock_file:
            // Not shared for deleting: a lock file removed while held would let the next job make
            // a new one and lock that.
            handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                error = last_error();
            } else {
                FileStatus status;
                if (status_of(file_of(handle), status) == 0 && status.kind == FileKind::link)
                    error = ELOOP;
            }
            break;
    }
    if (error != 0) {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
        return error;
    }
    file = file_of(handle);
    return 0;
}

int WindowsFileSystem::close(FileHandle file) {
    return result(::CloseHandle(handle_of(file)));
}

std::int64_t WindowsFileSystem::read(FileHandle file, void* data, std::size_t size) {
    DWORD got = 0;
    if (!::ReadFile(handle_of(file), data, static_cast<DWORD>(std::min(size, MAX_TRANSFER)), &got,
                    nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
        return -errno_of_windows_error(error);
    }
    return got;
}

std::int64_t WindowsFileSystem::read_at(FileHandle file, void* data, std::size_t size,
                                        std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle_of(file), data, static_cast<DWORD>(std::min(size, MAX_TRANSFER)), &got,
                    &at)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) return 0;
        return -errno_of_windows_error(error);
    }
    return got;
}

std::int64_t WindowsFileSystem::write(FileHandle file, const void* data, std::size_t size) {
    DWORD put = 0;
    if (!::WriteFile(handle_of(file), data, static_cast<DWORD>(std::min(size, MAX_TRANSFER)), &put,
                     nullptr)) {
        return -last_error();
    }
    return put;
}

int WindowsFileSystem::skip(FileHandle file, std::int64_t bytes) {
    LARGE_INTEGER distance;
    distance.QuadPart = bytes;
    return result(::SetFilePointerEx(handle_of(file), distance, nullptr, FILE_CURRENT));
}

int WindowsFileSystem::resize(FileHandle file, std::int64_t size) {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    return result(
        ::SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof(end)));
}

int WindowsFileSystem::set_permissions(FileHandle file, std::uint32_t permissions) {
    FILE_BASIC_INFO basic;
    if (!::GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof(basic)))
        return last_error();
    DWORD attributes = basic.FileAttributes;
    if (permissions & 0222) {
        attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    } else {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    FILE_BASIC_INFO change{};  // times of 0 stay as they are
    change.FileAttributes = attributes;
    return result(
        ::SetFileInformationByHandle(handle_of(file), FileBasicInfo, &change, sizeof(change)));
}

int WindowsFileSystem::set_times(FileHandle file, std::int64_t access_ns, std::int64_t modify_ns) {
    const FILETIME access = filetime_of(access_ns);
    const FILETIME modify = filetime_of(modify_ns);
    return result(::SetFileTime(handle_of(file), nullptr, &access, &modify));
}

int WindowsFileSystem::flush(FileHandle file) {
    if (::FlushFileBuffers(handle_of(file))) return 0;
    if (::GetLastError() != ERROR_ACCESS_DENIED) return last_error();
    // Windows flushes only through a handle that may write: a file opened for reading (an
    // output the converter wrote) is flushed through a second handle on it.
    const HANDLE writable = ::ReOpenFile(handle_of(file), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (writable == INVALID_HANDLE_VALUE) return last_error();
    const int error = result(::FlushFileBuffers(writable));
    ::CloseHandle(writable);
    return error;
}

int WindowsFileSystem::drop_cached_pages(FileHandle /*file*/) {
    // Windows drops a file's cached pages only for handles opened without buffering, whose reads
    // must then be aligned to the drive's sectors.
    return ENOTSUP;
}

int WindowsFileSystem::read_ahead(FileHandle /*file*/) {
    // The cache manager reads ahead by itself once a file is read in order.
    return 0;
}

int WindowsFileSystem::flush_folder(const std::string& /*folder*/) {
    // NTFS journals its names, and a replace asks for write-through: nothing is left to flush.
    return 0;
}

int WindowsFileSystem::flush_file_system(const std::string& path) {
    // Flushing a whole volume takes a handle to the volume, which only an administrator gets, and
    // a volume may not support it (Wine's does not); then the files' own flushes are all there
    // is: on Windows every output is flushed on its own before it takes its place.
    const std::wstring wide = long_path(path);
    wchar_t volume[MAX_PATH];
    if (!::GetVolumePathNameW(wide.c_str(), volume, MAX_PATH)) return last_error();
    std::wstring device = volume;
    if (device.rfind(L"\\\\?\\", 0) == 0) device = device.substr(4);
    while (!device.empty() && device.back() == L'\\')
        device.pop_back();
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (const int error = open_wide(L"\\\\.\\" + device, GENERIC_WRITE, OPEN_EXISTING, 0, handle)) {
        if (error == EACCES) return 0;
        // A drive letter with no volume device behind it (Wine maps folders so) has nothing to
        // flush as a whole, while the path is still there.
        if (error == ENOENT && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
            return 0;
        return error;
    }
    const int error = result(::FlushFileBuffers(handle));
    ::CloseHandle(handle);
    return error == ENOSYS || error == EACCES ? 0 : error;
}

int WindowsFileSystem::replace(const std::string& from, const std::string& to) {
    return result(::MoveFileExW(long_path(from).c_str(), long_path(to).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

int WindowsFileSystem::link(const std::string& existing, const std::string& name) {
    // A hard link to a link would link the link: name the file at its end.
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (const int error = open_wide(long_path(existing), FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, handle)) {
        return error;
    }
    std::wstring target;
    const int error = final_path(handle, target);
    ::CloseHandle(handle);
    if (error != 0) return error;
    return result(::CreateHardLinkW(long_path(name).c_str(), target.c_str(), nullptr));
}

int WindowsFileSystem::remove_file(const std::string& path) {
    const std::wstring wide = long_path(path);
    if (::DeleteFileW(wide.c_str())) return 0;
    const DWORD error = ::GetLastError();
    // A read-only file goes too, as on POSIX, where the folder's rights decide.
    if (error == ERROR_ACCESS_DENIED && ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL))
        return result(::DeleteFileW(wide.c_str()));
    return errno_of_windows_error(error);
}

int WindowsFileSystem::make_folder(const std::string& path, std::uint32_t /*permissions*/) {
    return result(::CreateDirectoryW(long_path(path).c_str(), nullptr));
}

int WindowsFileSystem::remove_folder(const std::string& path) {
    return result(::RemoveDirectoryW(long_path(path).c_str()));
}

int WindowsFileSystem::list_folder(const std::string& folder, std::vector<FolderEntry>& entries) {
    std::wstring pattern = long_path(folder);
    if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW item;
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &item, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Only a drive's root can hold no names at all, not even "." and "..".
        return error == ERROR_FILE_NOT_FOUND ? 0 : errno_of_windows_error(error);
    }
    int error = 0;
    do {
        const wchar_t* name = item.cFileName;
        if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
        FileKind kind = FileKind::regular;
        if ((item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            is_link_tag(item.dwReserved0)) {
            kind = FileKind::link;
        } else if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            kind = FileKind::folder;
        }
        FolderEntry& entry = entries.emplace_back(narrow(name, std::wcslen(name)), kind);
        // A reparse point's kind and target take a look at the point itself.
        if (!(item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            entry.status = status_of_found(item, kind);
    } while (::FindNextFileW(find, &item));
    if (::GetLastError() != ERROR_NO_MORE_FILES) error = last_error();
    ::FindClose(find);
    if (error != 0) entries.clear();
    return error;
}

int WindowsFileSystem::list_statuses(FileHandle folder, std::vector<ListedStatus>& entries) {
    const HANDLE handle = handle_of(folder);
    // Whole records only: the buffer is aligned for them, and each call fills it with as many as
    // fit.
    constexpr std::size_t BUFFER_BYTES = 64 * 1024;
    std::vector<std::uint64_t> buffer(BUFFER_BYTES / sizeof(std::uint64_t));
    FILE_INFO_BY_HANDLE_CLASS info_class = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!::GetFileInformationByHandleEx(handle, info_class, buffer.data(), BUFFER_BYTES)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_MORE_FILES) return 0;
            entries.clear();
            return errno_of_windows_error(error);
        }
        info_class = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto* item = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
            const std::size_t length = item->FileNameLength / sizeof(wchar_t);
            const std::wstring_view name(item->FileName, length);
            // A reparse point's kind and target take a look at the point itself.
            if (name != L"." && name != L".." &&
                !(item->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                ListedStatus entry;
                entry.name = narrow(item->FileName, length);
                FileStatus& status = entry.status;
                const bool is_folder = item->FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
                status.kind = is_folder ? FileKind::folder : FileKind::regular;
                status.permissions = permissions_of(item->FileAttributes, status.kind);
                status.file_id = static_cast<std::uint64_t>(item->FileId.QuadPart);
                status.size = item->EndOfFile.QuadPart;
                status.access_ns = ns_of(item->LastAccessTime.QuadPart);
                status.modify_ns = ns_of(item->LastWriteTime.QuadPart);
                status.change_ns = ns_of(item->ChangeTime.QuadPart);
                entries.push_back(std::move(entry));
            }
            if (item->NextEntryOffset == 0) break;
            bytes += item->NextEntryOffset;
        }
    }
}

int WindowsFileSystem::lock_exclusive(FileHandle file) {
    // A byte far past anything the file holds: Windows' locks keep other processes from reading
    // the bytes they cover, and the holder's details in the file must stay readable.
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000u;
    if (::LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &at))
        return 0;
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
               ? EWOULDBLOCK
               : errno_of_windows_error(error);
}

std::int64_t WindowsFileSystem::process_id() {
    return ::GetCurrentProcessId();
}

bool WindowsFileSystem::process_alive(std::int64_t pid) {
    if (pid <= 0 || pid > static_cast<std::int64_t>(ULONG_MAX)) return false;
    HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // A process this user may not look at is still a running process.
    if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

std::string path_for_programs(const std::string& path) {
    // MAX_PATH counts the terminating null, and a folder must leave room for an 8.3 name.
    constexpr std::size_t PLAIN_PATH_LIMIT = MAX_PATH - 12;
    if (path.size() < PLAIN_PATH_LIMIT) return path;
    const std::wstring wide = long_path(path);
    const std::size_t plain_length = wide.size() - std::wcslen(L"\\\\?\\");
    return plain_length < PLAIN_PATH_LIMIT ? path : narrow(wide.data(), wide.size());
}

FileSystem& platform_file_system() {
    static WindowsFileSystem windows;
    return windows;
}

}  // namespace tessivar
