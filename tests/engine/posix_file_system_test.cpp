// The POSIX file-system layer: what it says of files, links and processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/fs/file_io.h"
#include "engine/fs/file_system.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// Links are listed as links whatever they lead to, be it a folder or nothing. A caller has to ask
// for the followed status to learn what lies behind one.
TEST(PosixFileSystem, ListingsTellFilesFoldersAndLinksApart) {
    TempDir dir;
    write_file(dir / "a.jpg", "a");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "sub", dir / "to-sub");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    std::vector<FolderEntry> entries;
    ASSERT_EQ(file_system().list_folder(dir.path().string(), entries), 0);
    // The system lists a folder in no set order, so the entries are sorted to match the expected
    // table, which is written in name order.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& x, const FolderEntry& y) { return x.name < y.name; });
    // Four entries also means that . and .. are left out. A wrong count must end the test, as the
    // loop below reads entries by index.
    ASSERT_EQ(entries.size(), 4u);
    const std::vector<std::pair<std::string, FileKind>> expected = {{"a.jpg", FileKind::regular},
                                                                    {"dangling", FileKind::link},
                                                                    {"sub", FileKind::folder},
                                                                    {"to-sub", FileKind::link}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].first);
        EXPECT_EQ(entries[i].kind, expected[i].second) << entries[i].name;
    }
    // Failures come back as errno values, with 0 for success, and not as exceptions.
    EXPECT_EQ(file_system().list_folder((dir / "missing").string(), entries), ENOENT);
}

TEST(PosixFileSystem, StatusFollowsLinksOnlyWhenAsked) {
    TempDir dir;
    write_file(dir / "sub" / "a.jpg", "four");
    fs::create_symlink(dir / "sub" / "a.jpg", dir / "link.jpg");
    FileSystem& files = file_system();
    FileStatus file, followed, link, at;
    ASSERT_EQ(files.status((dir / "sub" / "a.jpg").string(), file, true), 0);
    ASSERT_EQ(files.status((dir / "link.jpg").string(), followed, true), 0);
    ASSERT_EQ(files.status((dir / "link.jpg").string(), link, false), 0);
    EXPECT_EQ(file.kind, FileKind::regular);
    EXPECT_EQ(file.size, 4);
    // same_file goes by identity and not by path: the followed link is the very same file, while
    // the link itself is another one.
    EXPECT_TRUE(followed.same_file(file));
    EXPECT_EQ(link.kind, FileKind::link);
    EXPECT_FALSE(link.same_file(file));

    OpenFile folder;
    ASSERT_EQ(folder.open((dir / "sub").string(), OpenFor::folder), 0);
    // The name is looked up inside the folder already opened, so no path to the folder is given
    // here.
    ASSERT_EQ(files.status_at(folder.get(), "a.jpg", at, false), 0);
    EXPECT_TRUE(at.same_file(file));
    EXPECT_EQ(at.modify_ns, file.modify_ns);

    OpenFile refused;
    // Opening without following refuses a link outright instead of opening its target. In the same
    // way new_file refuses a path already taken, so an existing file is never emptied by mistake.
    EXPECT_EQ(refused.open((dir / "link.jpg").string(), OpenFor::reading_no_follow), ELOOP);
    EXPECT_EQ(refused.open((dir / "sub" / "a.jpg").string(), OpenFor::new_file), EEXIST);
}

TEST(PosixFileSystem, ResolvingGivesTheAbsolutePathWithoutLinksOrDots) {
    TempDir dir;
    write_file(dir / "real" / "a.jpg", "a");
    fs::create_directory_symlink(dir / "real", dir / "via");
    FileSystem& files = file_system();
    // The temporary folder may itself lie behind a link, so the expected paths are built on its
    // canonical form and not on dir.
    const std::string real = fs::canonical(dir / "real").string();
    std::string resolved;
    ASSERT_EQ(files.resolve((dir / "via" / "." / "a.jpg").string(), resolved), 0);
    EXPECT_EQ(resolved, real + "/a.jpg");
    // The .. leads from real back to dir, and via then leads into real again.
    ASSERT_EQ(files.resolve((dir / "real" / ".." / "via").string(), resolved), 0);
    EXPECT_EQ(resolved, real);
    EXPECT_EQ(files.resolve((dir / "missing").string(), resolved), ENOENT);
}

TEST(PosixFileSystem, OnlyARunningProcessIsAlive) {
    FileSystem& files = file_system();
    EXPECT_EQ(files.process_id(), ::getpid());
    EXPECT_TRUE(files.process_alive(files.process_id()));
    const pid_t child = ::fork();
    // _exit skips the exit handlers and the buffers inherited from the parent, so the child cannot
    // write the test's output a second time.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    // Until it is waited for, an ended child remains as a zombie whose number kill still finds, so
    // it has to be collected before it can count as gone.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(files.process_alive(child));
    // 0 is no process either: kill(0, 0) asks about the caller's own process group and would
    // succeed.
    EXPECT_FALSE(files.process_alive(0));
    EXPECT_FALSE(files.process_alive(-1)) << "kill(-1, 0) would ask about every process";
}

}  // namespace
