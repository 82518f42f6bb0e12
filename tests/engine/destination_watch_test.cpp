// How a job tells that what it wrote did not reach its destination: the drive unmounted under
// the destination's root, which leaves a bare folder on another device.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "engine/fs/failing_file_system.h"
#include "engine/job/job_context.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

class DestinationWatchTest : public ::testing::Test {
protected:
    DestinationWatchTest() {
        fs::create_directories(dir_ / "dest");
        EXPECT_EQ(file_system().status((dir_ / "dest").string(), root_, true), 0);
        watch_.start((dir_ / "dest").string());
    }

    TempDir dir_;
    FailingFileSystem files_;
    FileSystemInPlace in_place_{files_};
    FileStatus root_;
    DestinationWatch watch_;
};

TEST_F(DestinationWatchTest, AFileOnTheRootsDeviceCostsNoLookAtTheRoot) {
    // Were the root looked at, this failure would make it gone.
    files_.fail(FileCall::status, EIO, 1, FailingFileSystem::EVERY_CALL_AFTER);
    EXPECT_FALSE(watch_.wrote_elsewhere(root_.device));
    EXPECT_FALSE(watch_.was_lost());
}

TEST_F(DestinationWatchTest, AnotherDeviceUnderTheSameRootIsADriveMountedInside) {
    EXPECT_FALSE(watch_.wrote_elsewhere(root_.device + 1));
    EXPECT_FALSE(watch_.was_lost());
}

TEST_F(DestinationWatchTest, AnotherDeviceWithTheRootReplacedLosesTheDestinationForGood) {
    fs::rename(dir_ / "dest", dir_ / "dest-away");
    fs::create_directories(dir_ / "dest");
    EXPECT_TRUE(watch_.wrote_elsewhere(root_.device + 1));
    EXPECT_TRUE(watch_.was_lost());
    EXPECT_TRUE(watch_.wrote_elsewhere(root_.device)) << "once gone, gone for this job";
}

}  // namespace
