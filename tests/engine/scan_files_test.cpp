#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/scan_files.h"
#include "support/test_support.h"

namespace tessivar {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class ScanFilesTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    const std::string root = (dir / "src").string();

    void file(const std::string& rel) { testing::write_file(dir / "src" / rel, rel); }
    void folder(const std::string& rel) { fs::create_directories(dir / "src" / rel); }
    void link(const std::string& rel, const fs::path& target) {
        fs::create_symlink(target, dir / "src" / rel);
    }

    // The listed paths below the root, in walk order, with the root and its separator cut off.
    Names walk(bool follow_symlinks = false) const {
        return below(root, scan_files(root, follow_symlinks));
    }

    static Names below(const std::string& prefix, const Names& paths) {
        Names names;
        for (const auto& path : paths) {
            EXPECT_EQ(path.rfind(prefix + "/", 0), 0u) << path << " is not below " << prefix;
            names.push_back(path.substr(prefix.size() + 1));
        }
        return names;
    }
};

Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t position(const Names& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    EXPECT_NE(it, names.end()) << name << " was not listed";
    return static_cast<std::size_t>(it - names.begin());
}

TEST_F(ScanFilesTest, ListsEachFolderFilesBeforeWalkingItsSubfoldersDepthFirst) {
    for (const char* rel : {"f1.cr2", "f2.jpg", "A/a1.cr2", "A/a2.xmp", "A/deep/x.nef", "B/b1.dng"})
        file(rel);
    folder("A/empty");

    const Names names = walk();

    ASSERT_EQ(sorted(names),
              sorted({"f1.cr2", "f2.jpg", "A/a1.cr2", "A/a2.xmp", "A/deep/x.nef", "B/b1.dng"}));
    // The file-system order of entries is kept, so only the shape of the walk is fixed.
    EXPECT_LT(std::max(position(names, "f1.cr2"), position(names, "f2.jpg")), 2u);
    EXPECT_LT(std::max(position(names, "A/a1.cr2"), position(names, "A/a2.xmp")),
              position(names, "A/deep/x.nef"));
    const std::size_t a_first = position(names, "A/a1.cr2") < position(names, "A/a2.xmp")
                                    ? position(names, "A/a1.cr2")
                                    : position(names, "A/a2.xmp");
    const std::size_t b = position(names, "B/b1.dng");
    // B's subtree comes wholly before or wholly after A's.
    EXPECT_TRUE(b == 2 ? a_first == 3 : b == 5 && a_first == 2) << ::testing::PrintToString(names);
}

TEST_F(ScanFilesTest, PathsStartFromTheRootAsWritten) {
    file("a.jpg");
    file("sub/b.jpg");
    const std::string relative_root = fs::relative(root, fs::current_path()).string();
    ASSERT_TRUE(fs::path(relative_root).is_relative());

    EXPECT_EQ(sorted(below(relative_root, scan_files(relative_root))),
              (Names{"a.jpg", "sub/b.jpg"}));
}

TEST_F(ScanFilesTest, TheWorkingFolderAsRootGivesPlainRelativePaths) {
    file("a.jpg");
    file("sub/b.jpg");
    const fs::path previous = fs::current_path();
    fs::current_path(root);
    const Names paths = scan_files(".");
    fs::current_path(previous);

    EXPECT_EQ(sorted(paths), (Names{"a.jpg", "sub/b.jpg"}));
}

TEST_F(ScanFilesTest, LinksToFilesDanglingLinksAndSpecialFilesAreFiles) {
    file("real.cr2");
    file("elsewhere/inside.cr2");
    link("to_file.cr2", dir / "src" / "real.cr2");
    link("dangling.cr2", dir / "nowhere.cr2");
    link("to_folder", dir / "src" / "elsewhere");
    ASSERT_EQ(::mkfifo((dir / "src" / "pipe").c_str(), 0600), 0);

    EXPECT_EQ(sorted(walk(false)),
              (Names{"dangling.cr2", "elsewhere/inside.cr2", "pipe", "real.cr2", "to_file.cr2"}));
}

TEST_F(ScanFilesTest, LinksToFoldersAreEnteredOnlyWhenFollowed) {
    file("top.jpg");
    testing::write_file(dir / "outside" / "o.cr2", "o");
    testing::write_file(dir / "outside" / "more" / "m.cr2", "m");
    link("linked", dir / "outside");

    EXPECT_EQ(walk(false), (Names{"top.jpg"}));
    EXPECT_EQ(sorted(walk(true)), (Names{"linked/more/m.cr2", "linked/o.cr2", "top.jpg"}));
}

TEST_F(ScanFilesTest, FollowedLinkCyclesEndAndEachFolderIsWalkedOncePerPath) {
    file("f.jpg");
    file("A/a.jpg");
    link("A/up", dir / "src");     // back to the root
    link("A/self", ".");           // to A itself
    link("L", dir / "src" / "A");  // a second path to A

    EXPECT_EQ(sorted(walk(true)), (Names{"A/a.jpg", "L/a.jpg", "f.jpg"}));
    EXPECT_EQ(sorted(walk(false)), (Names{"A/a.jpg", "f.jpg"}));
}

TEST_F(ScanFilesTest, ARootThatIsNoFolderGivesNothing) {
    file("only.cr2");
    EXPECT_TRUE(scan_files(root + "/only.cr2").empty());
    EXPECT_TRUE(scan_files((dir / "missing").string()).empty());
    EXPECT_TRUE(scan_files("").empty());
    fs::create_symlink(dir / "missing", dir / "dangling_root");
    EXPECT_TRUE(scan_files((dir / "dangling_root").string(), true).empty());
}

TEST_F(ScanFilesTest, ARootThatIsALinkToAFolderIsWalked) {
    file("a.jpg");
    fs::create_symlink(root, dir / "root_link");
    const std::string link_root = (dir / "root_link").string();
    EXPECT_EQ(below(link_root, scan_files(link_root, false)), (Names{"a.jpg"}));
}

// Lists `root` as a user without the power to read every folder. The superuser reads any folder,
// so then the walk runs in a child process that has dropped to the user "nobody".
std::optional<Names> scan_unprivileged(const std::string& root) {
    if (::geteuid() != 0) return scan_files(root);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        const uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0) {
            ::_exit(2);
        }
        std::string out;
        for (const auto& path : scan_files(root))
            out += path + '\n';
        const bool written =
            ::write(pipe_fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipe_fds[1]);
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    Names paths;
    for (std::size_t start = 0, end; (end = received.find('\n', start)) != std::string::npos;
         start = end + 1) {
        paths.push_back(received.substr(start, end - start));
    }
    return paths;
}

TEST_F(ScanFilesTest, AFolderThatCannotBeOpenedIsSkippedWithEverythingBelowIt) {
    file("seen.jpg");
    file("open/also_seen.jpg");
    file("locked/hidden.jpg");
    file("locked/deeper/hidden_too.jpg");
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(dir / "src" / "locked", fs::perms::none);

    const std::optional<Names> paths = scan_unprivileged(root);
    if (!paths) GTEST_SKIP() << "cannot list the tree as an unprivileged user on this machine";
    EXPECT_EQ(sorted(below(root, *paths)), (Names{"open/also_seen.jpg", "seen.jpg"}));
}

}  // namespace
}  // namespace tessivar
