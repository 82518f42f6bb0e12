/*
 * Tables of inputs and results for the functions that normalise, join and split paths. No case
 * puts a file on disk, so the results must follow from the text alone. A single . stands for the
 * folder itself in the results, both as the parent of a bare name and as the place of a file lying
 * directly in its root.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/util/paths.h"

namespace tessivar {
namespace {

struct PathCase {
    std::string input;
    std::string expected;
};

// The quotes keep an empty input visible in the test output.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

class PathValueTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathValueTest, WritesThePathInItsNormalForm) {
    EXPECT_EQ(path_value(GetParam().input), GetParam().expected) << "input: " << GetParam().input;
}

// Parts that are just ., repeated slashes and a closing slash go, but .. stays, because removing
// x/.. would name another place where x is a link. An empty input stays empty while ./ becomes .,
// so no path and the working folder remain distinct. Leading slashes shrink to one: //a// gives
// /a.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathValueTest,
    ::testing::Values(PathCase{"", ""}, PathCase{"a", "a"}, PathCase{"a//b///c", "a/b/c"},
                      PathCase{"./a", "a"}, PathCase{"a/./b/.", "a/b"}, PathCase{"a/b/", "a/b"},
                      PathCase{"a/b//", "a/b"}, PathCase{".", "."}, PathCase{"./", "."},
                      PathCase{"./.", "."}, PathCase{"/", "/"}, PathCase{"//", "/"},
                      PathCase{"/./", "/"}, PathCase{"//a//", "/a"}, PathCase{"a/../b", "a/../b"},
                      PathCase{"../a/./..", "../a/.."}, PathCase{"/x/y/../../z", "/x/y/../../z"},
                      PathCase{"a b/c d", "a b/c d"}, PathCase{".hidden/.x", ".hidden/.x"}));

struct JoinCase {
    std::string folder;
    std::string name;
    std::string expected;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.folder << " + " << c.name;
}

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, JoinsFolderAndName) {
    const auto& c = GetParam();
    EXPECT_EQ(join_path(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
}

// A folder that already ends in a slash gets no second one, and the folder . vanishes, so the
// result has no leading ./ and matches what path_value gives. An empty folder acts like the
// working folder and not like the root.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinPathTest,
    ::testing::Values(JoinCase{"src", "a.cr2", "src/a.cr2"}, JoinCase{"src/", "a.cr2", "src/a.cr2"},
                      JoinCase{".", "a.cr2", "a.cr2"}, JoinCase{"", "a.cr2", "a.cr2"},
                      JoinCase{"/", "a.cr2", "/a.cr2"}, JoinCase{"..", "a.cr2", "../a.cr2"},
                      JoinCase{"/d/2024", "sub", "/d/2024/sub"}));

struct RelativeCase {
    std::string src;
    std::string root;
    std::string expected;
};

void PrintTo(const RelativeCase& c, std::ostream* os) {
    *os << c.src << " below " << c.root;
}

class RelativeFolderTest : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativeFolderTest, GivesTheFileFolderBelowTheRoot) {
    const auto& c = GetParam();
    EXPECT_EQ(relative_folder(c.src, c.root), c.expected) << c.src << " below " << c.root;
}

// The file name is cut off along with the root: /src/2024/06/a.cr2 below /src leaves 2024/06. The
// roots . and / are the special cases, since neither can be removed as a prefix followed by a
// slash: x/y/a.cr2 does not begin with ./ at all. In each row the file does lie below the root.
// Names such as ..y are ordinary folders and not steps upwards.
INSTANTIATE_TEST_SUITE_P(Cases, RelativeFolderTest,
                         ::testing::Values(RelativeCase{"/src/a.cr2", "/src", "."},
                                           RelativeCase{"/src/2024/a.cr2", "/src", "2024"},
                                           RelativeCase{"/src/2024/06/a.cr2", "/src", "2024/06"},
                                           RelativeCase{"src/2024/a.cr2", "src", "2024"},
                                           RelativeCase{"a.cr2", ".", "."},
                                           RelativeCase{"x/y/a.cr2", ".", "x/y"},
                                           RelativeCase{"/a.cr2", "/", "."},
                                           RelativeCase{"/x/a.cr2", "/", "x"},
                                           RelativeCase{"../src/a.cr2", "../src", "."},
                                           RelativeCase{"../src/x/a.cr2", "../src", "x"},
                                           RelativeCase{"/src/.x/..y/a", "/src", ".x/..y"}));

struct ParentCase {
    std::string path;
    std::string parent;
    std::string base;
};

void PrintTo(const ParentCase& c, std::ostream* os) {
    *os << '"' << c.path << '"';
}

class ParentFolderTest : public ::testing::TestWithParam<ParentCase> {};

TEST_P(ParentFolderTest, SplitsOffTheLastComponent) {
    const auto& c = GetParam();
    EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
    // A view may point into the text it was made from, so it is given c.path, which outlives the
    // comparison, and not a temporary.
    EXPECT_EQ(parent_folder_view(c.path), c.parent) << c.path;
    EXPECT_EQ(base_name(c.path), c.base) << c.path;
}

// A bare name has the parent . and an empty base belongs to the empty path and the root. The root
// is its own parent, so a loop that climbs with parent_folder must stop at / itself. Both slashes
// of a//b belong to neither half.
INSTANTIATE_TEST_SUITE_P(Cases, ParentFolderTest,
                         ::testing::Values(ParentCase{"a/b/c", "a/b", "c"},
                                           ParentCase{"a", ".", "a"}, ParentCase{"", ".", ""},
                                           ParentCase{"/a", "/", "a"}, ParentCase{"/", "/", ""},
                                           ParentCase{"a//b", "a", "b"},
                                           ParentCase{"../a", "..", "a"},
                                           ParentCase{"/x/../y", "/x/..", "y"}));

}  // namespace
}  // namespace tessivar
