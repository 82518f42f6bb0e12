// Staging folders: reused while empty, removed when they hold anything, none left after a job.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/dng_engine.h"
#include "engine/job/staging_folders.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// rfind with start position 0 can only match at the beginning of the name, so it serves as a
// "starts with" test. The walk is recursive because a staging folder sits inside the destination
// folder it serves, which may itself be a subfolder.
std::vector<fs::path> staging_folders_under(const fs::path& root) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().rfind(".tessivar-stage-", 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(StagingFolders, AnEmptyFolderServesTheNextConversionIntoTheSameFolder) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    const std::string a = (dir / "a").string();
    const std::string b = (dir / "b").string();
    StagingFolders folders;

    const std::string first = folders.take(a);
    EXPECT_EQ(fs::path(first).parent_path(), dir / "a");
    EXPECT_TRUE(fs::is_empty(first));
    // The first folder is still out here, so a second take for the same destination has to make a
    // new one.
    const std::string beside = folders.take(a);
    EXPECT_NE(beside, first) << "two conversions at once share a folder";

    folders.give_back(a, first);
    // Only the first folder has been given back; the second is still out, so this take must return
    // the first path again.
    EXPECT_EQ(folders.take(a), first);
    const std::string for_b = folders.take(b);
    EXPECT_NE(for_b, first) << "a folder is reused in another destination folder";

    // A file left inside makes the folder unfit for reuse: giving it back removes the folder along
    // with its content.
    write_file(fs::path(beside) / "left.dng", "a failed conversion's rest");
    folders.give_back(a, beside);
    EXPECT_FALSE(fs::exists(beside));

    folders.give_back(a, first);
    folders.give_back(b, for_b);
    folders.remove_all();
    EXPECT_TRUE(staging_folders_under(dir.path()).empty());
}

TEST(StagingFolders, KeepsOnlyAFewIdleFoldersOldestGoFirst) {
    TempDir dir;
    // At most two idle folders are kept, counted over all destinations: the three below belong to
    // three different ones.
    StagingFolders folders(2);
    std::vector<std::string> taken;
    for (int i = 0; i < 3; ++i) {
        fs::create_directories(dir / std::to_string(i));
        taken.push_back(folders.take((dir / std::to_string(i)).string()));
    }
    // Folders come back in the order 0, 1, 2. The third return exceeds the limit of two, so folder
    // 0, idle the longest, is removed while 1 and 2 stay.
    for (int i = 0; i < 3; ++i)
        folders.give_back((dir / std::to_string(i)).string(), taken[i]);

    EXPECT_FALSE(fs::exists(taken[0]));
    EXPECT_TRUE(fs::exists(taken[1]));
    EXPECT_TRUE(fs::exists(taken[2]));
}

TEST(StagingFolders, AJobLeavesNoneBehind) {
    TempDir dir;
    for (const char* name : {"a.cr2", "b.cr2", "sub/c.nef", "sub/d.arw", "sub/e.jpg"}) {
        write_file(dir / "src" / name, std::string("raw ") + name);
    }
    DngEngine engine(dir / "config.json");
    engine.set_config(job_config(dir.path()));

    const auto results = by_name(results_of(run_job(engine)));

    // The note and the converted file show that the job did its work, so finding no staging folder
    // afterwards is not just the result of a job that did nothing.
    EXPECT_EQ(results.at("c.nef").note, "adobe");
    EXPECT_TRUE(fs::exists(dir / "dest" / "sub" / "d.dng"));
    EXPECT_TRUE(staging_folders_under(dir / "dest").empty());
}

}  // namespace
