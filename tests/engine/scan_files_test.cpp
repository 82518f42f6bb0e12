/*
 * Builds small folder trees, lists them with scan_files and compares the paths found with those
 * expected. Most checks cut off the root and sort first, because the order of entries within a
 * folder is up to the file system. Two forms of the call are used: one returns the list, the other
 * takes options and hands each path to a callback. The trees cover walk order, links and link
 * cycles, unusual roots, unreadable and excluded folders, and names that must be skipped. For the
 * unreadable folder the walk may run in a forked child, which sends its findings back through a
 * pipe.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/job/file_copy.h"
#include "engine/job/scan_files.h"
#include "support/test_support.h"

namespace tessivar {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class ScanFilesTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Built from dir, so it must stay declared below it: members are initialised in declaration
    // order.
    const std::string root = (dir / "src").string();

    void file(const std::string& rel) { testing::write_file(dir / "src" / rel, rel); }
    void folder(const std::string& rel) { fs::create_directories(dir / "src" / rel); }
    // The target is stored as given, so a relative one such as "." is resolved from the folder
    // holding the link. Unlike folder(), this makes no parents; they must already exist.
    void link(const std::string& rel, const fs::path& target) {
        fs::create_symlink(target, dir / "src" / rel);
    }

    // The listed paths below the root, in walk order, with the root and its separator cut off.
    Names walk(bool follow_symlinks = false) const {
        return below(root, scan_files(root, follow_symlinks));
    }

    // With prefix "/t/src", the path "/t/src/A/a.jpg" becomes "A/a.jpg". The order is kept, so
    // tests of the walk's shape can use the result directly.
    static Names below(const std::string& prefix, const Names& paths) {
        Names names;
        for (const auto& path : paths) {
            EXPECT_EQ(path.rfind(prefix + "/", 0), 0u) << path << " is not below " << prefix;
            names.push_back(path.substr(prefix.size() + 1));
        }
        return names;
    }
};

// Works on its own copy, so the caller's walk order survives for later position checks.
Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A missing name fails the test but still returns names.size(), an index beyond every listed
// entry.
std::size_t position(const Names& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    EXPECT_NE(it, names.end()) << name << " was not listed";
    return static_cast<std::size_t>(it - names.begin());
}

TEST_F(ScanFilesTest, ListsEachFolderFilesBeforeWalkingItsSubfoldersDepthFirst) {
    for (const char* rel : {"f1.cr2", "f2.jpg", "A/a1.cr2", "A/a2.xmp", "A/deep/x.nef", "B/b1.dng"})
        file(rel);
    // An empty folder must add no entry; the exact comparison below would show one.
    folder("A/empty");

    const Names names = walk();

    ASSERT_EQ(sorted(names),
              sorted({"f1.cr2", "f2.jpg", "A/a1.cr2", "A/a2.xmp", "A/deep/x.nef", "B/b1.dng"}));
    // The file-system order of entries is kept, so only the shape of the walk is fixed.
    EXPECT_LT(std::max(position(names, "f1.cr2"), position(names, "f2.jpg")), 2u);
    // A's own files come before anything from A/deep.
    EXPECT_LT(std::max(position(names, "A/a1.cr2"), position(names, "A/a2.xmp")),
              position(names, "A/deep/x.nef"));
    const std::size_t a_first = position(names, "A/a1.cr2") < position(names, "A/a2.xmp")
                                    ? position(names, "A/a1.cr2")
                                    : position(names, "A/a2.xmp");
    // The root's two files take places 0 and 1, and A's subtree has three files. So B's file is
    // either at 2, with A starting at 3, or at 5, with A starting at 2. Place 3 or 4 would mean
    // that B had been mixed into A's subtree.
    const std::size_t b = position(names, "B/b1.dng");
    // B's subtree comes wholly before or wholly after A's.
    EXPECT_TRUE(b == 2 ? a_first == 3 : b == 5 && a_first == 2) << ::testing::PrintToString(names);
}

TEST_F(ScanFilesTest, PathsStartFromTheRootAsWritten) {
    file("a.jpg");
    file("sub/b.jpg");
    // The listing must begin with this relative text and not with an absolute form of it; below()
    // checks that for each path.
    const std::string relative_root = fs::relative(root, fs::current_path()).string();
    ASSERT_TRUE(fs::path(relative_root).is_relative());

    EXPECT_EQ(sorted(below(relative_root, scan_files(relative_root))),
              (Names{"a.jpg", "sub/b.jpg"}));
}

TEST_F(ScanFilesTest, TheWorkingFolderAsRootGivesPlainRelativePaths) {
    file("a.jpg");
    file("sub/b.jpg");
    const fs::path previous = fs::current_path();
    // The working folder belongs to the whole process, so it is put back right after the scan,
    // before any check.
    fs::current_path(root);
    const Names paths = scan_files(".");
    fs::current_path(previous);

    // No "./" is left in front of the names.
    EXPECT_EQ(sorted(paths), (Names{"a.jpg", "sub/b.jpg"}));
}

TEST_F(ScanFilesTest, LinksToFilesDanglingLinksAndSpecialFilesAreFiles) {
    file("real.cr2");
    file("elsewhere/inside.cr2");
    link("to_file.cr2", dir / "src" / "real.cr2");
    link("dangling.cr2", dir / "nowhere.cr2");
    link("to_folder", dir / "src" / "elsewhere");
    ASSERT_EQ(::mkfifo((dir / "src" / "pipe").c_str(), 0600), 0);

    // The link to a folder is missing from the list: unfollowed, it is neither entered nor
    // reported as a file.
    EXPECT_EQ(sorted(walk(false)),
              (Names{"dangling.cr2", "elsewhere/inside.cr2", "pipe", "real.cr2", "to_file.cr2"}));
}

TEST_F(ScanFilesTest, LinksToFoldersAreEnteredOnlyWhenFollowed) {
    file("top.jpg");
    testing::write_file(dir / "outside" / "o.cr2", "o");
    testing::write_file(dir / "outside" / "more" / "m.cr2", "m");
    link("linked", dir / "outside");

    EXPECT_EQ(walk(false), (Names{"top.jpg"}));
    // Paths go through the link's name, not through the folder it points to.
    EXPECT_EQ(sorted(walk(true)), (Names{"linked/more/m.cr2", "linked/o.cr2", "top.jpg"}));
}

TEST_F(ScanFilesTest, FollowedLinkCyclesEndAndEachFolderIsWalkedOncePerPath) {
    file("f.jpg");
    file("A/a.jpg");
    link("A/up", dir / "src");     // back to the root
    link("A/self", ".");           // to A itself
    link("L", dir / "src" / "A");  // a second path to A

    // A/up and A/self lead back to a folder the walk is already inside, so they add nothing. L and
    // A are one folder reached by two separate paths, so a.jpg appears under both.
    EXPECT_EQ(sorted(walk(true)), (Names{"A/a.jpg", "L/a.jpg", "f.jpg"}));
    EXPECT_EQ(sorted(walk(false)), (Names{"A/a.jpg", "f.jpg"}));
}

TEST_F(ScanFilesTest, ARootThatIsNoFolderGivesNothing) {
    file("only.cr2");
    EXPECT_TRUE(scan_files(root + "/only.cr2").empty());
    EXPECT_TRUE(scan_files((dir / "missing").string()).empty());
    EXPECT_TRUE(scan_files("").empty());
    // Following links does not help when the root itself points nowhere.
    fs::create_symlink(dir / "missing", dir / "dangling_root");
    EXPECT_TRUE(scan_files((dir / "dangling_root").string(), true).empty());
}

TEST_F(ScanFilesTest, ARootThatIsALinkToAFolderIsWalked) {
    file("a.jpg");
    fs::create_symlink(root, dir / "root_link");
    const std::string link_root = (dir / "root_link").string();
    // The follow setting concerns links met below the root; a root that is a link is walked even
    // with it off.
    EXPECT_EQ(below(link_root, scan_files(link_root, false)), (Names{"a.jpg"}));
}

struct UnprivilegedWalk {
    Names plain;       // the plain walk
    Names reported;    // the walk with a listener for unreadable folders
    Names unreadable;  // what the listener was told: "folder errno"
};

UnprivilegedWalk walk_both_ways(const std::string& root) {
    UnprivilegedWalk walk;
    // This walk has no listener, so an unreadable folder must be passed over without one.
    walk.plain = scan_files(root);
    ScanOptions options;
    options.on_unreadable = [&walk](const std::string& folder, int error_number) {
        walk.unreadable.push_back(folder + " " + std::to_string(error_number));
    };
    scan_files(root, options, [&walk](std::string&& path) { walk.reported.push_back(path); });
    return walk;
}

// Walks `root` as a user without the power to read every folder. The superuser reads any folder,
// so then the walk runs in a child process that has dropped to the user "nobody" and sends its
// findings back as lines of a pipe.
std::optional<UnprivilegedWalk> walk_unprivileged(const std::string& root) {
    // An empty optional means that the walk could not be done this way, which the caller turns
    // into a skip and not a failure.
    if (::geteuid() != 0) return walk_both_ways(root);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    // If fork fails with -1, the code goes on as the parent: with the write end closed the read
    // loop ends at once, and the child < 0 check below returns an empty result.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        const uid_t nobody = 65534;
        // Groups go first and the user id last, because a process that has given up root may no
        // longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0) {
            ::_exit(2);
        }
        const UnprivilegedWalk walk = walk_both_ways(root);
        // Each finding is one line whose first letter names its list: P for plain, R for reported,
        // U for unreadable.
        std::string out;
        for (const auto& path : walk.plain)
            out += "P" + path + '\n';
        for (const auto& path : walk.reported)
            out += "R" + path + '\n';
        for (const auto& report : walk.unreadable)
            out += "U" + report + '\n';
        // The child leaves through _exit so that it runs no destructors or exit handlers of the
        // test program it was forked from. Any non-zero code makes the parent discard the output.
        const bool written =
            ::write(pipe_fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipe_fds[1]);
    std::string received;
    char buffer[4096];
    // Reading comes before waitpid: a child with more output than the pipe holds would otherwise
    // block in write while the parent waits for it. End of file arrives only because the parent
    // closed its own write end.
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    UnprivilegedWalk walk;
    // For "P/t/src/seen.jpg" the newline is at index 16, so the line is the 15 characters from
    // index 1, and the next record starts at 17. A path containing a newline would be split in
    // two; the tree walked here has none.
    for (std::size_t start = 0, end; (end = received.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = received.substr(start + 1, end - start - 1);
        Names& list = received[start] == 'P'   ? walk.plain
                      : received[start] == 'R' ? walk.reported
                                               : walk.unreadable;
        list.push_back(line);
    }
    return walk;
}

TEST_F(ScanFilesTest, AFolderThatCannotBeOpenedIsLeftOutWithEverythingBelowIt) {
    file("seen.jpg");
    file("open/also_seen.jpg");
    file("locked/hidden.jpg");
    file("locked/deeper/hidden_too.jpg");
    // Other users get only the right to pass through the temporary folder, which lets the
    // unprivileged child reach src by its path.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(dir / "src" / "locked", fs::perms::none);

    const std::optional<UnprivilegedWalk> walk = walk_unprivileged(root);
    if (!walk) GTEST_SKIP() << "cannot walk the tree as an unprivileged user on this machine";
    const Names visible = {"open/also_seen.jpg", "seen.jpg"};
    EXPECT_EQ(sorted(below(root, walk->plain)), visible);
    EXPECT_EQ(sorted(below(root, walk->reported)), visible);
    // One report for the locked folder itself, and none for "deeper", which the walk never gets to
    // see.
    EXPECT_EQ(walk->unreadable, (Names{root + "/locked " + std::to_string(EACCES)}));
}

TEST_F(ScanFilesTest, AnExcludedFolderIsLeftOutAlsoWhenReachedThroughALink) {
    file("keep.jpg");
    file("dest/made.dng");
    file("dest/2024/made_too.dng");
    link("dest_link", dir / "src" / "dest");

    ScanOptions options;
    options.follow_symlinks = true;
    // Given as the direct path only. The link reaches the same folder under other text, so
    // comparing path strings would let dest_link/made.dng through.
    options.excluded_folder = root + "/dest";
    Names names;
    scan_files(root, options, [&names](std::string&& path) { names.push_back(path); });

    EXPECT_EQ(below(root, names), (Names{"keep.jpg"}));
}

TEST_F(ScanFilesTest, TheEngineOwnTemporariesAreNeverListed) {
    file("photo.cr2");
    file(std::string(TEMP_FILE_PREFIX) + "photo.dng");
    // The file inside has an ordinary name, so it stays out only if the staging folder is not
    // entered.
    file(std::string(STAGING_PREFIX) + "1/IMG.cr2");
    file("sub/" + std::string(TEMP_FILE_PREFIX) + "x.jpg");

    EXPECT_EQ(walk(), (Names{"photo.cr2"}));
}

// A card or drive a Mac has touched holds "._" + name beside a file whose extended attributes
// FAT and exFAT cannot keep: no photo, though "._IMG_1.CR2" ends like one.
TEST_F(ScanFilesTest, MacOSAppleDoubleFilesAreNeverListed) {
    file("IMG_1.CR2");
    file("._IMG_1.CR2");
    file("sub/._IMG_2.JPG");
    file("sub/IMG_2.JPG");
    // These are the near misses that must stay listed: "._" with no name after it, "._" in the
    // middle of a name, and a folder starting with "._", whose contents are still walked.
    file("._");
    file("x._y.jpg");
    folder("._kept");
    file("._kept/IMG_3.JPG");

    EXPECT_EQ(sorted(walk()),
              (Names{"._", "._kept/IMG_3.JPG", "IMG_1.CR2", "sub/IMG_2.JPG", "x._y.jpg"}));
}

}  // namespace
}  // namespace tessivar
