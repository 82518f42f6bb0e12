/*
 * Hashes small files written to a temporary folder and compares the result with known SHA-1
 * digests, then checks what sha1_of_file does with paths it must refuse. The digest cases vary
 * both content and block size, so reading a file in pieces has to give the same digest as reading
 * it whole. Refusals are expected as std::system_error, carrying an error code and the path in the
 * message. Pipes and device links are tried everywhere but on Windows, where that test is skipped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/fs/sha1.h"
#include "support/test_support.h"

namespace tessivar {
namespace {

struct DigestCase {
    std::string label;
    std::string content;
    std::size_t block_size;
    std::string digest;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case prints its label and not
// its content, which can be a million characters long.
void PrintTo(const DigestCase& c, std::ostream* os) {
    *os << c.label;
}

class Sha1Test : public ::testing::TestWithParam<DigestCase> {
protected:
    testing::TempDir dir;
};

TEST_P(Sha1Test, GivesTheKnownDigest) {
    const auto& c = GetParam();
    const auto path = dir / "file.bin";
    testing::write_file(path, c.content);
    EXPECT_EQ(sha1_of_file(path.string(), c.block_size), c.digest);
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
std::string digest_label(const ::testing::TestParamInfo<DigestCase>& param) {
    return param.param.label;
}

const std::string MILLION_A(1000000, 'a');
const std::string MILLION_A_SHA1 = "34aa973cd4c4daa4f61eeb2bdbad27316534016f";

// The long content is cut at different places: blocks of 4096 give 244 full ones and 576 bytes
// over, 1000 divides it evenly, 333333 and 999999 each leave a single byte. The binary case passes
// its length, 3, because a string made from the literal alone would end at its first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sha1Test,
    ::testing::Values(
        DigestCase{"empty", "", SHA1_BLOCK_SIZE, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        DigestCase{"abc", "abc", SHA1_BLOCK_SIZE, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        DigestCase{"abc_byte_by_byte", "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        DigestCase{"fox", "The quick brown fox jumps over the lazy dog", SHA1_BLOCK_SIZE,
                   "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        DigestCase{"binary_with_zeros", std::string("\0\xff\0", 3), 2,
                   "35a7ea9b5563f39b3283cded62110b88f0bbbb05"},
        DigestCase{"many_blocks", MILLION_A, 4096, MILLION_A_SHA1},
        DigestCase{"many_whole_blocks", MILLION_A, 1000, MILLION_A_SHA1},
        DigestCase{"three_blocks_and_a_bit", MILLION_A, 333333, MILLION_A_SHA1},
        DigestCase{"uneven_last_block", MILLION_A, 999999, MILLION_A_SHA1},
        DigestCase{"block_equal_to_file", MILLION_A, 1000000, MILLION_A_SHA1},
        DigestCase{"default_block", MILLION_A, SHA1_BLOCK_SIZE, MILLION_A_SHA1}),
    digest_label);

TEST(Sha1OfFile, ThrowsWhenTheFileCannotBeRead) {
    testing::TempDir dir;
    EXPECT_THROW(sha1_of_file((dir / "missing.cr2").string()), std::system_error);
    EXPECT_THROW(sha1_of_file(dir.path().string()), std::system_error);
}

// Only a regular file has an end to read to: a pipe waits for a writer that may never come and
// a device may never end, so hashing either must fail at once instead of blocking a worker.
TEST(Sha1OfFile, RefusesPipesAndDevices) {
#ifdef _WIN32
    GTEST_SKIP() << "named pipes and device links in folders: Windows has none";
#else
    testing::TempDir dir;
    const auto pipe = dir / "pipe.cr2";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto device = dir / "device.jpg";
    // The link has an ordinary picture name, so only its target shows that it is a device. Reading
    // /dev/null ends at once, so without a refusal this would give the digest of an empty file.
    std::filesystem::create_symlink("/dev/null", device);

    EXPECT_THROW(sha1_of_file(pipe.string()), std::system_error);
    EXPECT_THROW(sha1_of_file(device.string()), std::system_error);
#endif
}

TEST(Sha1OfFile, TheFailureNamesTheFile) {
    testing::TempDir dir;
    const std::string missing = (dir / "missing.cr2").string();
    try {
        sha1_of_file(missing);
        FAIL() << "no failure";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace tessivar
