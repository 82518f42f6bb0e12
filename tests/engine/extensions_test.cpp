/*
 * Checks how file names are split into stem and extension, and how an extension is sorted into one
 * of five groups or none. Both halves are table-driven: a row of the table becomes a test of its
 * own, and its fields are the expected answers. The functions under test take plain strings, so no
 * file is touched and the rows can run in any order. To cover a new name or extension, add a row;
 * the test bodies stay as they are.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/settings/extensions.h"

namespace tessivar {
namespace {

struct NameCase {
    std::string name;
    std::string extension;
    std::string stem;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase. It makes a failing row show its name.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class FileNameTest : public ::testing::TestWithParam<NameCase> {};

// The extension is expected in lower case with its dot, while the stem keeps its case:
// "photo.Jpeg" gives ".jpeg" and "photo".
TEST_P(FileNameTest, SplitsOffTheLastExtension) {
    const auto& c = GetParam();
    EXPECT_EQ(file_extension(c.name), c.extension) << c.name;
    EXPECT_EQ(file_stem(c.name), c.stem) << c.name;
}

// A final dot starts no extension and stays in the stem. "a.cr2." therefore has no extension at
// all, rather than falling back to ".cr2".
INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameTest,
    ::testing::Values(NameCase{"IMG_0001.CR2", ".cr2", "IMG_0001"},
                      NameCase{"photo.Jpeg", ".jpeg", "photo"}, NameCase{"a.b.NEF", ".nef", "a.b"},
                      NameCase{"noext", "", "noext"},
                      // A lone leading dot marks a hidden name, not an extension.
                      NameCase{".cr2", "", ".cr2"}, NameCase{"trail.", "", "trail."},
                      NameCase{"a.cr2.", "", "a.cr2."},
                      // The last dot is the second character here, so it does start an extension.
                      NameCase{"..cr2", ".cr2", "."}, NameCase{".hidden.xmp", ".xmp", ".hidden"},
                      NameCase{"x.", "", "x."}, NameCase{".", "", "."}, NameCase{"", "", ""},
                      NameCase{"a..b", ".b", "a."}));

// NONE stands for an extension that all five checks must turn down.
enum Kind { RAW, DNG, JPG, XMP, OTHER, NONE };

struct KindCase {
    std::string extension;
    Kind kind;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << '"' << c.extension << '"';
}

class ExtensionKindTest : public ::testing::TestWithParam<KindCase> {};

// Comparing each answer with the expected kind catches both a group that misses its own extension
// and one that claims another's.
TEST_P(ExtensionKindTest, BelongsToExactlyItsOwnSet) {
    const auto& c = GetParam();
    EXPECT_EQ(is_raw(c.extension), c.kind == RAW) << c.extension;
    EXPECT_EQ(is_dng(c.extension), c.kind == DNG) << c.extension;
    EXPECT_EQ(is_jpg(c.extension), c.kind == JPG) << c.extension;
    EXPECT_EQ(is_xmp(c.extension), c.kind == XMP) << c.extension;
    EXPECT_EQ(is_other_media(c.extension), c.kind == OTHER) << c.extension;
}

// Letter case is ignored, but nothing is trimmed or completed: " .cr2" with its space and "cr2"
// without its dot match no group.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtensionKindTest,
    ::testing::Values(KindCase{".cr2", RAW}, KindCase{".CR2", RAW}, KindCase{".Cr3", RAW},
                      KindCase{".arw", RAW}, KindCase{".crw", RAW}, KindCase{".NEF", RAW},
                      KindCase{".nrw", RAW}, KindCase{".orf", RAW}, KindCase{".pef", RAW},
                      KindCase{".raf", RAW}, KindCase{".rw2", RAW}, KindCase{".RWZ", RAW},
                      KindCase{".dng", DNG}, KindCase{".DNG", DNG}, KindCase{".jpg", JPG},
                      KindCase{".Jpeg", JPG}, KindCase{".xmp", XMP}, KindCase{".ACR", XMP},
                      KindCase{".avi", OTHER}, KindCase{".mkv", OTHER}, KindCase{".MOV", OTHER},
                      KindCase{".mp4", OTHER}, KindCase{".png", OTHER}, KindCase{".tif", OTHER},
                      KindCase{".TIFF", OTHER},
                      // Only the dotted, whole extension matches.
                      KindCase{"cr2", NONE}, KindCase{"", NONE}, KindCase{".", NONE},
                      KindCase{".cr", NONE}, KindCase{".cr22", NONE}, KindCase{".jpe", NONE},
                      KindCase{".txt", NONE}, KindCase{".heic", NONE}, KindCase{" .cr2", NONE}));

}  // namespace
}  // namespace tessivar
