// Jobs over trees that could make a backup lose or mix up files: clashing targets, leftovers of
// a killed run, a destination inside the source, names the converter could misread.
#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <map>

#include "engine/dng_engine.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// gtest builds a new fixture object for every test, so tests never share a folder. Two calls of
// run() inside one test do share it: the second job meets whatever the first left on disk.
class Safety : public ::testing::Test {
protected:
    std::vector<EngineEvent> run(const ConfigRecord& extra = ConfigRecord::object()) {
        ConfigRecord cfg = job_config(dir_.path());
        merge_config(cfg, extra);
        // A new engine for each call means that nothing held in an earlier engine object carries
        // over; what a re-run knows, it has to find on disk.
        DngEngine engine(dir_ / "config.json");
        engine.set_config(cfg);
        return run_job(engine);
    }
    fs::path src(const std::string& rel) const { return dir_ / "src" / rel; }
    fs::path dest(const std::string& rel) const { return dir_ / "dest" / rel; }

    TempDir dir_;
};

TEST_F(Safety, TwoFilesWithOneTargetNeverOverwriteEachOther) {
    // All three sources lead to dest/a.dng: two by conversion and one by a plain copy.
    write_file(src("a.CR2"), "canon");
    write_file(src("a.NEF"), "nikon");
    write_file(src("a.dng"), "existing dng");

    // The second round starts with a.dng already in the destination, so the clash has to be
    // settled against an existing output too.
    for (int run_number = 0; run_number < 2; ++run_number) {
        auto results = by_name(results_of(run({{"copy_dng", true}})));
        int owners = 0;
        std::string owner;
        for (const auto& [name, result] : results) {
            if (result.status == FileOutcome::Error) {
                // rfind with position 0 matches only at the start of the note. The name after the
                // folder is left open because the test does not fix which file wins.
                EXPECT_EQ(result.note.rfind("target clash with " + src("").string(), 0), 0u)
                    << result.note;
            } else {
                // Whatever is not an error counts as an owner, so a file converted in round one
                // and one found already processed in round two are treated alike.
                ++owners;
                owner = name;
            }
        }
        EXPECT_EQ(owners, 1) << "run " << run_number;
        // The bytes must belong to the reported owner: if a.CR2 won, the target is the fake header
        // plus "canon", and any other content means a loser wrote over it.
        const std::string expected = owner == "a.dng"   ? "existing dng"
                                     : owner == "a.CR2" ? FAKE_DNG_HEADER + "canon"
                                                        : FAKE_DNG_HEADER + "nikon";
        EXPECT_EQ(read_file(dest("a.dng")), expected);
    }
}

TEST_F(Safety, LeftoversOfAnEndedRunAreRemovedAndNeverListed) {
    // A pid that cannot be alive, and this process's own (whose files may be in use).
    const std::string dead = ".tessivar-tmp-999999999-abcdefgh";
    // This leftover is a folder with a file in it, so clean-up must remove a whole tree and not
    // just single files.
    const std::string stage = ".tessivar-stage-999999999-XYZ123";
    const std::string mine = ".tessivar-tmp-" + std::to_string(::getpid()) + "-abcdefgh";
    write_file(src("d/p.jpg"), "jpeg");
    write_file(src("d/" + dead), "stray in source");
    write_file(dest("d/" + dead), "half a copy");
    write_file(dest("d/" + stage + "/p.dng"), "half a conversion");
    write_file(dest("d/" + mine), "in use");

    auto events = run();
    // Only p.jpg counts. The stray in the source would make this 2 if the scan listed it.
    EXPECT_EQ(results_of(events).size(), 1u);
    EXPECT_FALSE(fs::exists(dest("d/" + dead)));
    EXPECT_FALSE(fs::exists(dest("d/" + stage)));
    EXPECT_TRUE(fs::exists(dest("d/" + mine)));
    EXPECT_EQ(read_file(dest("d/p.jpg")), "jpeg");
}

TEST_F(Safety, DestinationInsideTheSourceIsNotBackedUpAgain) {
    write_file(src("p.jpg"), "jpeg");
    const ConfigRecord inside = {{"dest", src("backup").string()}};
    run(inside);
    auto second = results_of(run(inside));
    ASSERT_EQ(second.size(), 1u);
    // Had the first run's src/backup/p.jpg been taken as a source, there would be two results here
    // and a new src/backup/backup/p.jpg.
    EXPECT_EQ(second[0].note, "already processed");
    EXPECT_FALSE(fs::exists(src("backup/backup")));
}

TEST_F(Safety, NamesTheConverterCouldMisreadAreHandedOverAsPlainLinks) {
    // A leading dash can be taken for an option, a lone 0xe9 byte is not valid UTF-8, and a
    // newline or quotes can break line-based or quoted argument handling.
    write_file(src("-e.CR2"), "dash");
    write_file(src(std::string("caf\xe9.NEF")), "latin-1");
    write_file(src("line\nbreak 'q\".ARW"), "odd");
    ConfigRecord relative = {{"source", "."}};

    auto results = results_of(run());
    ASSERT_EQ(results.size(), 3u);
    for (const auto& result : results)
        EXPECT_EQ(result.status, FileOutcome::Converted) << result.note;
    // The outputs keep the odd source names with only the extension changed, whatever name the
    // converter was given.
    EXPECT_EQ(read_file(dest("-e.dng")), FAKE_DNG_HEADER + "dash");
    EXPECT_EQ(read_file(dest(std::string("caf\xe9.dng"))), FAKE_DNG_HEADER + "latin-1");
    EXPECT_EQ(read_file(dest("line\nbreak 'q\".dng")), FAKE_DNG_HEADER + "odd");
}

TEST_F(Safety, UnreadableFoldersAreReportedAsErrors) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits: Windows folders are locked by access lists";
#else
    if (::geteuid() == 0) {
        // Root reads every folder; drop to an unprivileged user in a child to see the refusal.
        GTEST_SKIP() << "runs as root; the fault suite covers unreadable folders unprivileged";
    }
    write_file(src("open/a.jpg"), "a");
    write_file(src("locked/b.jpg"), "b");
    fs::permissions(src("locked"), fs::perms::none);
    auto results = by_name(results_of(run()));
    // Access is given back before the checks, so the folder can be entered and deleted again
    // whatever they find.
    fs::permissions(src("locked"), fs::perms::owner_all);
    EXPECT_EQ(results["a.jpg"].status, FileOutcome::Copied);
    // The refused folder gets a result under its own name, while its readable neighbour is still
    // copied.
    EXPECT_EQ(results["locked"].status, FileOutcome::Error);
    EXPECT_EQ(results["locked"].note.rfind("folder unreadable: [Errno 13] Permission denied", 0),
              0u);
#endif
}

TEST_F(Safety, PipesAreRefusedInsteadOfWaitedOn) {
#ifdef _WIN32
    GTEST_SKIP() << "named pipes in folders: Windows has none";
#else
    // mkfifo makes no parent folders, so the source folder has to exist first.
    fs::create_directories(src(""));
    // Opening a pipe for reading blocks until some process opens it for writing. None does here,
    // so a plain open would hang the job. One name takes the copy route and the other the
    // conversion route.
    ASSERT_EQ(::mkfifo(src("pipe.jpg").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(src("pipe.CR2").c_str(), 0600), 0);
    auto results = by_name(results_of(run()));
    EXPECT_EQ(results["pipe.jpg"].note,
              "copy failed: '" + src("pipe.jpg").string() + "' is not a regular file");
    EXPECT_EQ(results["pipe.CR2"].status, FileOutcome::Error);
    EXPECT_EQ(results["pipe.CR2"].note, "'" + src("pipe.CR2").string() + "' is not a regular file");
#endif
}

}  // namespace
