// The drives themselves, before any backup: what each driver answers to the calls a backup
// makes. The engine's handling of these drives rests on these answers, so a driver that changes
// them shows here first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "support/mounted_drive.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar::drives;
using tessivar::testing::read_file;
using tessivar::testing::TempDir;
using tessivar::testing::write_file;

namespace {

// What a driver answers, as an errno value (0 for success).
struct DriverAnswers {
    DriveKind kind;
    bool folds_case;            // IMG_7.JPG and img_7.jpg are one name
    int refused_name;           // creating "a:b.jpg"
    int permission_change;      // fchmod on a new file
    // Steps are in nanoseconds: 2'000'000'000 means only even seconds survive, 100 means the last
    // two digits of the nanoseconds are lost.
    std::int64_t time_step_ns;  // the finest step of a modification time it keeps
};

void PrintTo(const DriverAnswers& answers, std::ostream* out) {
    *out << drive_name(answers.kind);
}

// The same refused name gives a different errno on each driver, so code that handles a refusal
// cannot test for a single value.
const DriverAnswers ANSWERS[] = {
    {DriveKind::exfat, true, ENOENT, 0, 1'000'000'000},
    {DriveKind::fat32, true, EPERM, ENOSYS, 2'000'000'000},
    {DriveKind::ntfs, false, EINVAL, 0, 100},
};

// Any non-negative result counts as success, so a descriptor such as 5 becomes 0. The call must be
// made directly in the argument, because errno is read right after it and another call in between
// could overwrite it.
int errno_of(int result) {
    return result < 0 ? errno : 0;
}

class DriveFixture : public ::testing::TestWithParam<DriverAnswers> {
protected:
    // Each skip returns from here and keeps the test body from running, so the bodies can use
    // drive_ without checking for null or for a failed mount.
    void SetUp() override {
        if (auto why = why_no_drive(GetParam().kind)) GTEST_SKIP() << *why;
        std::string why;
        if (!tessivar::faults::enter_private_mounts(why)) GTEST_SKIP() << why;
        drive_ = std::make_unique<MountedDrive>(GetParam().kind, dir_ / "images", dir_ / "drive");
        if (!drive_->mounted()) GTEST_SKIP() << drive_->failure();
    }

    fs::path on_drive(const std::string& name) const { return drive_->mount_point() / name; }

    // Declared before drive_ so that it is destroyed after it: the drive's image and mount point
    // lie inside this folder.
    TempDir dir_;
    std::unique_ptr<MountedDrive> drive_;
};

using DriverBehaviour = DriveFixture;

TEST_P(DriverBehaviour, AnswersTheCallsOfABackupAsExpected) {
    const DriverAnswers& expected = GetParam();
    write_file(on_drive("IMG_7.JPG"), "camera");
    struct stat st {};
    EXPECT_EQ(::stat(on_drive("img_7.jpg").c_str(), &st) == 0, expected.folds_case);
    EXPECT_EQ(errno_of(::open(on_drive("a:b.jpg").c_str(), O_CREAT | O_WRONLY, 0600)),
              expected.refused_name);

    const int fd = ::open(on_drive("perm.jpg").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(errno_of(::fchmod(fd, 0644)), expected.permission_change);
    // The second entry is the modification time, chosen to fall between steps. Rounded down, its
    // 3.987654321 s ending becomes 2 s on FAT32, 3 s on exFAT and 3.9876543 s on NTFS, which
    // leaves differences of about 1.99 s, 0.99 s and 21 ns, each within one step.
    const timespec times[2] = {{1'600'000'001, 123'456'789}, {1'600'000'003, 987'654'321}};
    EXPECT_EQ(errno_of(::futimens(fd, times)), 0) << "times are kept on every drive";
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    const std::int64_t kept = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
    EXPECT_EQ(kept % expected.time_step_ns, 0) << kept;
    EXPECT_LE(1'600'000'003'987'654'321LL - kept, expected.time_step_ns);
}

TEST_P(DriverBehaviour, APulledCableAnswersNotConnectedAndTheDriveComesBack) {
    write_file(on_drive("kept/a.jpg"), "before");
    drive_->pull_cable();
    struct stat st {};
    // A killed driver leaves its mount in place, so paths below it fail with ENOTCONN instead of
    // showing the bare folder.
    EXPECT_EQ(errno_of(::stat(on_drive("kept").c_str(), &st)), ENOTCONN);
    ASSERT_TRUE(drive_->plug_in()) << drive_->failure();
    EXPECT_EQ(read_file(on_drive("kept/a.jpg")), "before");
}

TEST_P(DriverBehaviour, AnEjectedDriveLeavesTheEmptyFolderBelow) {
    write_file(on_drive("kept/a.jpg"), "before");
    drive_->eject();
    // The file written above makes this check meaningful: were the drive still mounted, "kept"
    // would be listed here.
    EXPECT_TRUE(fs::is_empty(drive_->mount_point()));
    ASSERT_TRUE(drive_->plug_in()) << drive_->failure();
    EXPECT_EQ(read_file(on_drive("kept/a.jpg")), "before");
}

INSTANTIATE_TEST_SUITE_P(Drives, DriverBehaviour, ::testing::ValuesIn(ANSWERS),
                         [](const auto& param_info) {
                             return std::string(drive_name(param_info.param.kind));
                         });

}  // namespace
