// The Windows file-system layer on a real Windows file system (Wine's, in `make test`): long
// paths, UTF-8 names, file identity, replacement in one step, liveness, and errors in errno terms.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/fs/atomic_file.h"
#include "engine/fs/failing_file_system.h"
#include "engine/fs/file_io.h"
#include "engine/fs/file_tree.h"
#include "engine/fs/windows_file_system.h"
#include "engine/util/system_error_text.h"

namespace fs = std::filesystem;
using namespace tessivar;

namespace {

// Copies the char8_t units one by one, so the UTF-8 bytes stay as they are; path::string() on
// Windows would go through the narrow code page.
std::string utf8_of(const std::u8string& text) {
    return std::string(text.begin(), text.end());
}

// The u8string tells std::filesystem that the bytes are UTF-8. A path built from a plain
// std::string would be read in the active code page on Windows, and "été" would name another file.
fs::path path_of(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

class WindowsLayer : public ::testing::Test {
protected:
    // The process id and the test's name keep tests that run side by side out of each other's
    // folder. EXPECT is used because the ASSERT macros return from their function and cannot stand
    // in a constructor.
    WindowsLayer() {
        root_ = utf8_of((fs::temp_directory_path() /
                         ("tessivar-layer-" + std::to_string(::GetCurrentProcessId()) + "-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                            .u8string());
        remove_tree(root_);
        EXPECT_EQ(files_.make_folder(root_, 0777), 0);
    }
    ~WindowsLayer() override { remove_tree(root_); }

    // Removes a tree deeper than MAX_PATH too, which std::filesystem cannot here.
    void remove_tree(const std::string& folder) {
        std::vector<FolderEntry> entries;
        // A folder that cannot be listed ends the walk quietly, which lets the constructor call
        // this before the folder exists.
        if (files_.list_folder(folder, entries) != 0) return;
        // Contents go before the folder itself, since remove_folder refuses a folder that still
        // holds something (ENOTEMPTY).
        for (const auto& entry : entries) {
            const std::string below = folder + "\\" + entry.name;
            if (entry.kind == FileKind::folder) {
                remove_tree(below);
            } else {
                files_.remove_file(below);
            }
        }
        files_.remove_folder(folder);
    }

    // A UTF-8 path below the test's folder.
    std::string path(const std::string& rel) const { return root_ + "\\" + rel; }

    // Writes through the standard library, not through the layer under test. Binary mode keeps
    // line ends from being translated, so a file's size is the content's length, and the stream's
    // destructor closes the file before the test goes on.
    static void put(const std::string& utf8_path, const std::string& content) {
        std::ofstream out(path_of(utf8_path), std::ios::binary);
        out << content;
    }
    // A missing file and an empty one both come back as "".
    static std::string content_of(const std::string& utf8_path) {
        std::ifstream in(path_of(utf8_path), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Keeps the order list_folder gives. The tests compare whole vectors, so that order counts,
    // and an unexpected entry such as a leftover temporary file makes them fail.
    std::vector<std::string> names(const std::string& folder) const {
        std::vector<FolderEntry> entries;
        EXPECT_EQ(files_.list_folder(folder, entries), 0);
        std::vector<std::string> listed;
        for (const auto& entry : entries)
            listed.push_back(entry.name);
        return listed;
    }

    std::string root_;
    // Bound by its initialiser before the constructor's body runs, which already needs it for
    // remove_tree and make_folder.
    FileSystem& files_ = platform_file_system();
};

TEST_F(WindowsLayer, TheWindowsLayerIsThePlatformsOwn) {
    // A dynamic_cast of a pointer gives null for another type instead of throwing, so a wrong
    // layer shows up as a plain test failure.
    EXPECT_NE(dynamic_cast<WindowsFileSystem*>(&file_system()), nullptr);
}

TEST_F(WindowsLayer, LongPathsAreMadeAbsoluteAndPrefixed) {
    // Windows does not normalise a path that starts with \\?\, so slashes, "." and ".." have to be
    // settled before the prefix goes on. In the second case "./" falls away and "raw/.." cancels
    // out, leaving photos\a.jpg.
    EXPECT_EQ(long_path("C:\\photos\\a.jpg"), L"\\\\?\\C:\\photos\\a.jpg");
    EXPECT_EQ(long_path("C:/photos/./raw/../a.jpg"), L"\\\\?\\C:\\photos\\a.jpg");
    // A network path swaps its two leading backslashes for \\?\UNC\, and a path that already has
    // the prefix stays as it is.
    EXPECT_EQ(long_path("\\\\server\\share\\a.jpg"), L"\\\\?\\UNC\\server\\share\\a.jpg");
    EXPECT_EQ(long_path("\\\\?\\C:\\as\\it\\is"), L"\\\\?\\C:\\as\\it\\is");
}

TEST_F(WindowsLayer, ResolvingGivesTheFullPathWithoutTheLongPathPrefix) {
    ASSERT_EQ(files_.make_folder(path("sub"), 0777), 0);
    put(path("a.jpg"), "a");
    std::string resolved;
    ASSERT_EQ(files_.resolve(path("sub\\..\\a.jpg"), resolved), 0);
    // Searching backwards from position 0 can match only at the very start, so npos means the
    // prefix is absent.
    EXPECT_EQ(resolved.rfind("\\\\?\\", 0), std::string::npos) << resolved;
    FileStatus direct, through_resolved;
    ASSERT_EQ(files_.status(path("a.jpg"), direct, true), 0);
    ASSERT_EQ(files_.status(resolved, through_resolved, true), 0);
    // Compares identity and not text, because the resolved path may spell the temporary folder
    // differently from root_.
    EXPECT_TRUE(through_resolved.same_file(direct)) << resolved;
    EXPECT_EQ(files_.resolve(path("missing"), resolved), ENOENT);
}

TEST_F(WindowsLayer, AnAtomicWriteReplacesTheTargetAndLeavesOnlyIt) {
    const std::string target = path("config.json");
    put(target, "old");
    // The temporary file lies beside its target. Both are then on one volume, where a rename can
    // put the new content in place in one step.
    AtomicFile file(target, target + ".tmp.", 0666);
    file.write("new content", 11);
    file.commit(Durability::now);
    EXPECT_EQ(content_of(target), "new content");
    EXPECT_EQ(names(root_), std::vector<std::string>{"config.json"});
}

TEST_F(WindowsLayer, AFailedAtomicWriteKeepsTheOldTargetAndRemovesItsTemporaryFile) {
    const std::string target = path("a.jpg");
    put(target, "the earlier backup");
    {
        // Locals are destroyed in reverse order, so in_place goes before the file system it refers
        // to. The block also ends the simulated failure before the real refusal further down.
        FailingFileSystem failing;
        FileSystemInPlace in_place(failing);
        failing.fail(FileCall::write, ENOSPC);
        try {
            AtomicFile file(target, path(".tessivar-tmp-1-"), 0600);
            file.write("new", 3);
            ADD_FAILURE() << "the write went through";
        } catch (const std::system_error& failure) {
            EXPECT_EQ(failure.code().value(), ENOSPC);
            // The text has to begin with the error number, its message and the temporary file's
            // path, not the target's. Only the start is compared, as the rest of the temporary
            // name is not fixed here; rfind with position 0 gives 0 exactly when the text begins
            // that way.
            EXPECT_EQ(failure_text(failure).rfind("[Errno " + std::to_string(ENOSPC) + "] " +
                                                      std::strerror(ENOSPC) + ": '" +
                                                      path(".tessivar-tmp-1-"),
                                                  0),
                      0u)
                << failure_text(failure);
        }
    }
    // A real refusal: a folder stands where the file should go.
    const std::string folder = path("taken");
    ASSERT_EQ(files_.make_folder(folder, 0777), 0);
    try {
        // Here the write goes to an ordinary temporary file and succeeds. It is the commit that
        // meets the folder, and the refusal must arrive as EACCES.
        AtomicFile file(folder, path("t.tmp."), 0666);
        file.write("x", 1);
        file.commit(Durability::later);
        ADD_FAILURE() << "a folder was replaced";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code().value(), EACCES) << failure_text(failure);
    }
    EXPECT_EQ(content_of(target), "the earlier backup");
    // Neither failed attempt may leave its temporary file behind.
    EXPECT_EQ(names(root_), (std::vector<std::string>{"a.jpg", "taken"}));
}

TEST_F(WindowsLayer, PathsBeyondMaxPathWork) {
    std::string folder = root_;
    // Each pass adds 41 characters, a backslash and a 40-character name. From a root of 80
    // characters, eight passes give 408, well past MAX_PATH (260), while each name stays short
    // enough for the file system. The levels are made one at a time because make_folder is given a
    // parent that exists.
    while (folder.size() < 400) {
        folder += "\\a-folder-name-of-forty-characters-long-x";
        ASSERT_EQ(files_.make_folder(folder, 0777), 0) << folder.size();
    }
    const std::string target = folder + "\\photo.jpg";
    AtomicFile file(target, target + ".tmp.", 0666);
    file.write("deep", 4);
    file.commit(Durability::now);
    FileStatus status;
    ASSERT_EQ(files_.status(target, status, true), 0);
    EXPECT_EQ(status.kind, FileKind::regular);
    EXPECT_EQ(status.size, 4);
    EXPECT_EQ(names(folder), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(files_.remove_file(target), 0);
}

// Deep folders through every call a job makes in them: a name's status in its open folder, the
// folder's listing with statuses, its resolved path, and the file trees made, copied and removed.
TEST_F(WindowsLayer, ADeepFolderAnswersEveryCallOfAJob) {
    std::string folder = root_;
    for (int level = 0; level < 8; ++level)
        folder += "\\level " + std::to_string(level) + " of a tree deeper than MAX_PATH";
    // Eight levels of 39 characters make 312, so this holds however short root_ is.
    ASSERT_GT(folder.size(), 300u);
    // Makes all eight levels in one call, unlike the loop over make_folder in the test before.
    ASSERT_EQ(tessivar::make_folder_tree(folder), 0);
    const std::string photo = folder + "\\été.jpg";
    {
        // The inner block ends the AtomicFile before the photo is copied.
        AtomicFile file(photo, photo + ".tmp.", 0666);
        file.write("0123456789", 10);
        file.commit(Durability::now);
    }
    ASSERT_EQ(tessivar::copy_plain_file(photo, folder + "\\copy.jpg"), 0);

    tessivar::OpenFile open_folder;
    ASSERT_EQ(open_folder.open(folder, OpenFor::folder), 0);
    FileStatus own, looked_up;
    ASSERT_EQ(files_.status(photo, own, false), 0);
    // Looks the name up through the open folder's handle, without the folder's long path. The
    // result is compared with the status by full path below.
    ASSERT_EQ(files_.status_at(open_folder.get(), "été.jpg", looked_up, false), 0);
    std::vector<ListedStatus> listed;
    ASSERT_EQ(files_.list_statuses(open_folder.get(), listed), 0);
    // Just the photo and its copy: "." and ".." are not listed, and the temporary file is gone.
    ASSERT_EQ(listed.size(), 2u);
    for (const ListedStatus& entry : listed) {
        SCOPED_TRACE(entry.name);
        FileStatus by_handle;
        // The status by full path is the yardstick: the listing must agree with it on id and
        // times, so that a caller can use either.
        ASSERT_EQ(files_.status(folder + "\\" + entry.name, by_handle, false), 0);
        EXPECT_EQ(entry.status.kind, FileKind::regular);
        EXPECT_EQ(entry.status.size, 10);
        EXPECT_EQ(entry.status.file_id, by_handle.file_id);
        EXPECT_EQ(entry.status.modify_ns, by_handle.modify_ns);
        EXPECT_EQ(entry.status.change_ns, by_handle.change_ns);
        // A name in a folder on a known volume: the same file, without asking for the volume.
        FileStatus on_device;
        ASSERT_EQ(files_.status_on_device(by_handle.device, folder + "\\" + entry.name, on_device),
                  0);
        EXPECT_TRUE(on_device.same_file(by_handle));
        EXPECT_EQ(on_device.kind, FileKind::regular);
        EXPECT_EQ(on_device.size, by_handle.size);
        EXPECT_EQ(on_device.modify_ns, by_handle.modify_ns);
        EXPECT_EQ(on_device.change_ns, by_handle.change_ns);
    }
    std::vector<FolderEntry> names_listed;
    ASSERT_EQ(files_.list_folder(folder, names_listed), 0);
    ASSERT_EQ(names_listed.size(), 2u);
    for (const FolderEntry& entry : names_listed) {
        SCOPED_TRACE(entry.name);
        FileStatus by_handle;
        ASSERT_EQ(files_.status(folder + "\\" + entry.name, by_handle, false), 0);
        // The status that list_folder attaches is optional, so its presence is asserted before it
        // is read. Only kind, size and modification time are compared here, not the id or the
        // change time.
        ASSERT_TRUE(entry.status.has_value());
        EXPECT_EQ(entry.status->kind, FileKind::regular);
        EXPECT_EQ(entry.status->size, by_handle.size);
        EXPECT_EQ(entry.status->modify_ns, by_handle.modify_ns);
    }
    EXPECT_TRUE(looked_up.same_file(own));
    EXPECT_EQ(looked_up.size, 10);
    FileStatus missing;
    EXPECT_EQ(files_.status_at(open_folder.get(), "not-there.jpg", missing, false), ENOENT);
    std::string resolved;
    ASSERT_EQ(files_.resolve(photo, resolved), 0);
    // Only the tail is compared, because the start depends on how the temporary folder is spelled.
    EXPECT_TRUE(resolved.ends_with("level 7 of a tree deeper than MAX_PATH\\été.jpg")) << resolved;
    // An open handle can keep Windows from deleting a folder, so it is closed before the tree is
    // removed.
    open_folder.reset();

    const std::string top = root_ + "\\level 0 of a tree deeper than MAX_PATH";
    // The qualified name is needed: inside the fixture a plain remove_tree would find the member
    // function. Starting at level 0 takes the whole chain away.
    EXPECT_EQ(tessivar::remove_tree(top), 0);
    EXPECT_NE(files_.status(top, missing, false), 0);
}

TEST_F(WindowsLayer, FileIdentityTellsTheSameFileFromAnother) {
    put(path("a.jpg"), "a");
    put(path("b.jpg"), "b");
    ASSERT_EQ(files_.make_folder(path("sub"), 0777), 0);
    FileStatus a, a_again, b, linked;
    ASSERT_EQ(files_.status(path("a.jpg"), a, true), 0);
    std::string forward_slashes = root_;
    // The same file is now named with forward slashes and a detour through sub/.., which must not
    // change its identity.
    std::replace(forward_slashes.begin(), forward_slashes.end(), '\\', '/');
    ASSERT_EQ(files_.status(forward_slashes + "/sub/../a.jpg", a_again, true), 0);
    ASSERT_EQ(files_.status(path("b.jpg"), b, true), 0);
    // A hard link is a second name for one file, so it must compare as the same file although its
    // path differs.
    ASSERT_EQ(files_.link(path("a.jpg"), path("sub\\a-too.jpg")), 0);
    ASSERT_EQ(files_.status(path("sub\\a-too.jpg"), linked, true), 0);
    EXPECT_TRUE(a.same_file(a_again));
    EXPECT_TRUE(a.same_file(linked));
    EXPECT_FALSE(a.same_file(b));
    // A nonzero id shows that the matches above do not come from ids left at zero.
    EXPECT_NE(a.file_id, 0u);
}

TEST_F(WindowsLayer, StatusReadsAndTimesGoThroughHandles) {
    ASSERT_EQ(files_.make_folder(path("fotò"), 0777), 0);
    const std::string photo = path("fotò\\été.jpg");
    put(photo, "0123456789");

    tessivar::OpenFile file;
    ASSERT_EQ(file.open(photo, OpenFor::reading), 0);
    char data[4] = {};
    // Four bytes from offset 6 of "0123456789" are "6789". At offset 10, the end of the file, the
    // read gives 0 and not an error.
    EXPECT_EQ(files_.read_at(file.get(), data, sizeof(data), 6), 4);
    EXPECT_EQ(std::string(data, 4), "6789");
    EXPECT_EQ(files_.read_at(file.get(), data, sizeof(data), 10), 0);
    file.reset();

    tessivar::OpenFile folder;
    ASSERT_EQ(folder.open(path("fotò"), OpenFor::folder), 0);
    FileStatus status;
    ASSERT_EQ(files_.status_at(folder.get(), "été.jpg", status, false), 0);
    EXPECT_EQ(status.kind, FileKind::regular);
    EXPECT_EQ(status.size, 10);
    EXPECT_EQ(names(path("fotò")), std::vector<std::string>{"été.jpg"});

    const std::string copy = path("copy.jpg");
    ASSERT_EQ(file.open(copy, OpenFor::new_file), 0);
    // Windows file times count in steps of 100 ns. The value ends in 00, so it can come back
    // exactly; one ending in 89 could not.
    const std::int64_t when = 1'600'000'000'123'456'700LL;
    EXPECT_EQ(files_.set_times(file.get(), when, when), 0);
    EXPECT_EQ(files_.set_permissions(file.get(), 0444), 0);
    ASSERT_EQ(files_.status_of(file.get(), status), 0);
    EXPECT_EQ(status.modify_ns, when);
    // Only the write bits are checked, since the read-only attribute is what Windows can hold of
    // 0444.
    EXPECT_EQ(status.permissions & 0222, 0u);
    file.reset();
    // DeleteFile refuses a file with the read-only attribute, so the layer has to deal with the
    // attribute itself.
    EXPECT_EQ(files_.remove_file(copy), 0) << "a read-only file is removed too";

    ASSERT_EQ(files_.status(path("fotò"), status, true), 0);
    EXPECT_EQ(status.kind, FileKind::folder);
}

// A job flushes the outputs the converter wrote through handles opened for reading, and the
// destination's volume at its end, as a user who may not open the volume.
TEST_F(WindowsLayer, FilesOpenedForReadingAndTheVolumeCanBeFlushed) {
    const std::string output = path("converted.dng");
    put(output, "written by another program");
    tessivar::OpenFile file;
    ASSERT_EQ(file.open(output, OpenFor::reading), 0);
    // FlushFileBuffers wants a handle with write access, so success on a file opened for reading
    // is not a matter of course.
    EXPECT_EQ(files_.flush(file.get()), 0);
    file.reset();
    EXPECT_EQ(files_.flush_file_system(root_), 0);
}

TEST_F(WindowsLayer, SkippedBytesReadBackAsZerosAndResizeSetsTheEnd) {
    const std::string target = path("sparse.bin");
    tessivar::OpenFile file;
    ASSERT_EQ(file.open(target, OpenFor::new_file), 0);
    ASSERT_EQ(write_all(file.get(), "ab", 2), 0);
    // "ab" fills bytes 0 and 1, the skip moves on to 4098, "cd" fills 4098 and 4099, and the
    // second skip ends at 8196. No write follows that one, so resize sets the length: 2 + 4096 + 2
    // + 4096 = 8196.
    ASSERT_EQ(files_.skip(file.get(), 4096), 0);
    ASSERT_EQ(write_all(file.get(), "cd", 2), 0);
    ASSERT_EQ(files_.skip(file.get(), 4096), 0);
    ASSERT_EQ(files_.resize(file.get(), 2 + 4096 + 2 + 4096), 0);
    ASSERT_EQ(file.close_checked(), 0);

    ASSERT_EQ(file.open(target, OpenFor::reading), 0);
    // Larger than the 8196 bytes expected, so surplus bytes would be seen, and filled with 'x' so
    // that untouched buffer space cannot pass for zeros.
    std::string back(9000, 'x');
    std::size_t filled = 0;
    // A read may give less than was asked for, so the loop goes on until 0 marks the end.
    while (filled < back.size()) {
        const std::int64_t got = read_some(file.get(), back.data() + filled, back.size() - filled);
        ASSERT_GE(got, 0);
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    back.resize(filled);
    EXPECT_EQ(back, "ab" + std::string(4096, '\0') + "cd" + std::string(4096, '\0'));
}

TEST_F(WindowsLayer, FailuresAreToldInErrnoTerms) {
    FileStatus status;
    EXPECT_EQ(files_.status(path("missing.jpg"), status, true), ENOENT);
    // Windows has separate errors for a missing file and a missing folder on the way to it; both
    // must become ENOENT.
    EXPECT_EQ(files_.status(path("missing\\below.jpg"), status, true), ENOENT);
    put(path("a.jpg"), "a");
    FileHandle file = NO_FILE;
    // Both opens are meant to fail, so there is no handle to close afterwards.
    EXPECT_EQ(files_.open(path("a.jpg"), OpenFor::new_file, file, 0666), EEXIST);
    EXPECT_EQ(files_.open(path("a.jpg"), OpenFor::folder, file, 0), ENOTDIR);
    std::vector<FolderEntry> entries;
    EXPECT_EQ(files_.list_folder(path("missing"), entries), ENOENT);
    ASSERT_EQ(files_.make_folder(path("full"), 0777), 0);
    put(path("full\\x"), "x");
    EXPECT_EQ(files_.remove_folder(path("full")), ENOTEMPTY);
    // Windows has two codes for a full disk. They are passed to the mapping directly, as the test
    // cannot fill a disk.
    EXPECT_EQ(errno_of_windows_error(ERROR_DISK_FULL), ENOSPC);
    EXPECT_EQ(errno_of_windows_error(ERROR_HANDLE_DISK_FULL), ENOSPC);
}

TEST_F(WindowsLayer, OnlyARunningProcessIsAlive) {
    EXPECT_TRUE(files_.process_alive(files_.process_id()));
    EXPECT_EQ(files_.process_id(), static_cast<std::int64_t>(::GetCurrentProcessId()));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    // CreateProcessW may write into its command line, so this must be an array and not a pointer
    // to a literal.
    wchar_t command[] = L"cmd.exe /c exit 0";
    ASSERT_TRUE(::CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &startup, &child));
    ::WaitForSingleObject(child.hProcess, INFINITE);
    // The process handle is still open, so the ended process keeps its id and can still be found
    // under it. The answer must therefore come from whether it has ended, not from whether the id
    // exists.
    EXPECT_FALSE(files_.process_alive(child.dwProcessId));
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    EXPECT_FALSE(files_.process_alive(0));
}

}  // namespace
