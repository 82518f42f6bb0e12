// What a plain Windows program needs for the work of a backup, the anchor of the Windows rows:
//   tree_anchor list SRC DEST  lists SRC with FindFirstFileExW (sizes and times come with the
//                              listing) and asks GetFileAttributesExW for each file's copy in DEST
//   tree_anchor copy SRC DEST  copies each file of SRC into DEST under a temporary name, flushes
//                              it and renames it into place
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Walk {
    bool copy = false;
    long files = 0;
    std::vector<char> buffer = std::vector<char>(1 << 20);
};

bool copy_file(Walk& walk, const std::wstring& from, const std::wstring& to) {
    const std::wstring temporary = to + L".anchor-tmp";
    HANDLE in = ::CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    bool done = out != INVALID_HANDLE_VALUE;
    DWORD got = 0;
    while (
        done &&
        ::ReadFile(in, walk.buffer.data(), static_cast<DWORD>(walk.buffer.size()), &got, nullptr) &&
        got > 0) {
        DWORD put = 0;
        done = ::WriteFile(out, walk.buffer.data(), got, &put, nullptr) && put == got;
    }
    ::CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) {
        done = done && ::FlushFileBuffers(out);
        ::CloseHandle(out);
    }
    return done && ::MoveFileExW(temporary.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool walk_folder(Walk& walk, const std::wstring& source, const std::wstring& dest) {
    if (walk.copy) ::CreateDirectoryW(dest.c_str(), nullptr);
    WIN32_FIND_DATAW item;
    HANDLE find = ::FindFirstFileExW((source + L"\\*").c_str(), FindExInfoBasic, &item,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        const std::wstring name = item.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring from = source + L"\\" + name;
        const std::wstring to = dest + L"\\" + name;
        if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = walk_folder(walk, from, to) && ok;
            continue;
        }
        ++walk.files;
        if (walk.copy) {
            ok = copy_file(walk, from, to) && ok;
        } else {
            WIN32_FILE_ATTRIBUTE_DATA output;
            ::GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &output);
        }
    } while (::FindNextFileW(find, &item));
    ::FindClose(find);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 || (std::wstring(argv[1]) != L"list" && std::wstring(argv[1]) != L"copy")) {
        std::fputs("usage: tree_anchor list|copy SRC DEST\n", stderr);
        return 64;
    }
    Walk walk;
    walk.copy = std::wstring(argv[1]) == L"copy";
    const bool ok = walk_folder(walk, argv[2], argv[3]);
    std::printf("%ld files\n", walk.files);
    return ok ? 0 : 1;
}
