// What counts as backed up: a file is skipped only while its output stands in this destination as
// the engine wrote it, for this version of the source. Whole jobs on real folders, a real state
// database and the stand-in converter.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/dng_engine.h"
#include "engine/fs/file_system.h"
#include "engine/job/file_copy.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// Each test starts with two sources: a raw file at the top, to be converted, and a JPEG in a
// subfolder, to be copied. Sources, destination and state database all live below one temporary
// folder.
class BackupTrust : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(src("a.CR2"), "raw-a");
        write_file(src("2024/b.jpg"), "jpeg-b");
    }

    // Runs one whole job with `extra` laid over the default settings. The engine is built anew on
    // each call, so a later run knows of an earlier one only through what is on disk. Results are
    // keyed by bare file name, so 2024/b.jpg is found as "b.jpg"; asking the map for a name that
    // is not there gives a default result.
    std::map<std::string, FileResult> run(const ConfigRecord& extra = ConfigRecord::object()) {
        ConfigRecord cfg = job_config(dir_.path());
        merge_config(cfg, extra);
        DngEngine engine(dir_ / "config.json");
        engine.set_config(cfg);
        events_ = run_job(engine);
        return by_name(results_of(events_));
    }

    fs::path src(const std::string& rel) const { return dir_ / "src" / rel; }
    fs::path dest(const std::string& rel) const { return dir_ / "dest" / rel; }

    TempDir dir_;
    // Holds the events of the latest run alone, for tests that look at more than the results.
    std::vector<EngineEvent> events_;
};

// Moves the modification time relative to its present value; a negative offset makes the file
// older. Call it after writing, since a write sets the time again.
void set_mtime(const fs::path& path, fs::file_time_type::duration offset) {
    fs::last_write_time(path, fs::last_write_time(path) + offset);
}

// One way of spoiling both outputs between two runs. The sources and the state database are left
// alone, so only a look at the outputs can reveal it.
struct OutputChange {
    const char* name;
    std::function<void(const fs::path& dng, const fs::path& jpg)> change;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the type
// it prints.
void PrintTo(const OutputChange& change, std::ostream* out) {
    *out << change.name;
}

// BackupTrust already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class OutputsNotInPlace : public BackupTrust, public ::testing::WithParamInterface<OutputChange> {};

// Three runs: the first writes and records the outputs, the second must notice the damage and
// write both again, and the third must skip both, which shows that the repair was recorded too.
TEST_P(OutputsNotInPlace, AreWrittenAgainByTheNextRun) {
    run();
    GetParam().change(dest("a.dng"), dest("2024/b.jpg"));

    auto results = run();
    EXPECT_EQ(results["a.CR2"].status, FileOutcome::Converted) << results["a.CR2"].note;
    EXPECT_EQ(results["b.jpg"].status, FileOutcome::Copied) << results["b.jpg"].note;
    EXPECT_EQ(read_file(dest("a.dng")), FAKE_DNG_HEADER + "raw-a");
    EXPECT_EQ(read_file(dest("2024/b.jpg")), "jpeg-b");

    results = run();
    EXPECT_EQ(results["a.CR2"].note, "already processed");
    EXPECT_EQ(results["b.jpg"].note, "already processed");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OutputsNotInPlace,
    ::testing::Values(OutputChange{"deleted",
                                   [](const fs::path& dng, const fs::path& jpg) {
                                       fs::remove(dng);
                                       fs::remove(jpg);
                                   }},
                      OutputChange{"emptied",
                                   [](const fs::path& dng, const fs::path& jpg) {
                                       fs::resize_file(dng, 0);
                                       fs::resize_file(jpg, 0);
                                   }},
                      OutputChange{"replaced with other bytes of the same size",
                                   [](const fs::path& dng, const fs::path& jpg) {
                                       // The size is taken before the file is overwritten.
                                       // "JPEG-B" has the same 6 bytes as "jpeg-b", so a
                                       // comparison of sizes alone would miss both changes.
                                       const auto dng_size = fs::file_size(dng);
                                       write_file(jpg, "JPEG-B");
                                       write_file(dng, std::string(dng_size, 'x'));
                                   }},
                      OutputChange{"whole destination gone (a drive not mounted)",
                                   [](const fs::path& dng, const fs::path&) {
                                       // The DNG lies at the top of the destination, so its parent
                                       // is the whole destination and the JPEG goes with it.
                                       fs::remove_all(dng.parent_path());
                                   }}),
    [](const auto& test_info) {
        // Test names may hold only letters, digits and underscores, and must differ within the
        // suite. "replaced with other bytes" becomes "replaced_with_other_bytes".
        std::string name = test_info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Both destinations share one state database, so a record made for the first must not count as a
// backup in the second.
TEST_F(BackupTrust, ANewDestinationGetsEveryFile) {
    run();
    auto results = run({{"dest", (dir_ / "other").string()}});
    EXPECT_EQ(results["a.CR2"].status, FileOutcome::Converted);
    EXPECT_EQ(results["b.jpg"].status, FileOutcome::Copied);
    EXPECT_EQ(read_file(dir_ / "other" / "a.dng"), FAKE_DNG_HEADER + "raw-a");
    EXPECT_EQ(read_file(dir_ / "other" / "2024" / "b.jpg"), "jpeg-b");

    // Going back to the first destination finds its outputs still in place.
    results = run();
    EXPECT_EQ(results["a.CR2"].note, "already processed");
    EXPECT_EQ(results["b.jpg"].note, "already processed");
}

// A dry run must not mark a file as done, or the real run after it would skip the file and leave
// it without a backup.
TEST_F(BackupTrust, ADryRunLeavesEveryFileForTheRealRun) {
    auto results = run({{"dry_run", true}});
    EXPECT_EQ(results["a.CR2"].note, "dry-run");
    EXPECT_FALSE(fs::exists(dest("a.dng")));

    results = run({{"dry_run", false}});
    EXPECT_EQ(results["a.CR2"].status, FileOutcome::Converted);
    EXPECT_EQ(results["b.jpg"].status, FileOutcome::Copied);
    EXPECT_TRUE(fs::exists(dest("a.dng")));
    EXPECT_TRUE(fs::exists(dest("2024/b.jpg")));
}

// Reads the state database directly, through a connection of its own, once the engine of run() is
// gone. Recorded paths are relative to the destination, which is why dest(path) leads to the file
// whose size is compared.
TEST_F(BackupTrust, OutputRecordsHoldTheWrittenBytesHash) {
    run();
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "state.db").string().c_str(), &conn), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn, "SELECT path, sha1, size, origin FROM outputs ORDER BY path",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    std::map<std::string, std::string> hashes;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // SQLite's text pointers last only until the next step or finalize, so the values are
        // copied into strings.
        const std::string path = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        hashes[path] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        EXPECT_EQ(sqlite3_column_int64(stmt, 2),
                  static_cast<std::int64_t>(fs::file_size(dest(path))));
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)), "written");
    }
    // The statement is finalized before its variable is used again; a statement left open would
    // also make sqlite3_close() refuse with SQLITE_BUSY.
    sqlite3_finalize(stmt);
    int version = -1;
    sqlite3_prepare_v2(conn, "PRAGMA user_version", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(conn);

    EXPECT_EQ(version, 1);
    // Stops the test on a wrong count before the lookups below, which would insert empty entries
    // for missing paths.
    ASSERT_EQ(hashes.size(), 2u);
    // SHA-1 of the stand-in's DNG (header + "raw-a") and of "jpeg-b".
    EXPECT_EQ(hashes["2024/b.jpg"], "7c2f7f779952d51e3ae9f75ec5d148727d9e19c3");
    // 40 hexadecimal digits are the length of a SHA-1; here only the form is checked, and that the
    // two files' hashes differ.
    EXPECT_EQ(hashes["a.dng"].size(), 40u);
    EXPECT_NE(hashes["a.dng"], hashes["2024/b.jpg"]);
}

// Without output records the old rows alone are no proof of a backup, so the JPEG is copied once
// more. That run must also record it, or every later run would copy it again.
TEST_F(BackupTrust, AStateFileOfTheEarlierLayoutIsUpgradedAndItsFilesWrittenOnce) {
    // A state file with the rows alone, as the previous version wrote it: every file is done.
    run();
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "state.db").string().c_str(), &conn), SQLITE_OK);
    // Takes away the outputs table and sets the layout number back from 1 to 0, while the other
    // tables keep their rows.
    ASSERT_EQ(sqlite3_exec(conn, "DROP TABLE outputs; PRAGMA user_version = 0", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // Closed before the next run, so that the engine opens the database with no other connection
    // on it.
    sqlite3_close(conn);

    auto results = run();
    EXPECT_EQ(results["b.jpg"].status, FileOutcome::Copied);
    results = run();
    EXPECT_EQ(results["b.jpg"].note, "already processed");
    EXPECT_EQ(results["a.CR2"].note, "already processed");
}

// Comparing times alone would call the DNG up to date, since it is newer than the source; the run
// must see that the source is no longer the version it converted.
TEST_F(BackupTrust, AStaleDngOfAnOlderSourceIsConvertedAgain) {
    run();
    // New content, but a modification time older than the DNG's.
    write_file(src("a.CR2"), "raw-a, edited");
    set_mtime(src("a.CR2"), -std::chrono::hours(1));

    auto results = run();
    EXPECT_EQ(results["a.CR2"].status, FileOutcome::Converted) << results["a.CR2"].note;
    EXPECT_EQ(read_file(dest("a.dng")), FAKE_DNG_HEADER + "raw-a, edited");
}

// Goes through three states: a foreign DNG is kept and noted, the next run skips it as done, and
// once text has replaced it the source is converted over it.
TEST_F(BackupTrust, ADngTheEngineDidNotWriteIsKeptOnlyWhenItIsADng) {
    // The length is given because the signature ends in a null byte, at which a plain string
    // literal would be cut. "II*\0" is the little-endian TIFF signature, and DNG files are TIFF
    // files.
    write_file(dest("a.dng"), std::string("II*\0", 4) + "exported elsewhere");
    auto results = run();
    EXPECT_EQ(results["a.CR2"].note, "dng exists");
    EXPECT_EQ(read_file(dest("a.dng")), std::string("II*\0", 4) + "exported elsewhere");
    results = run();
    EXPECT_EQ(results["a.CR2"].note, "already processed");

    write_file(dest("a.dng"), "not a dng at all");
    results = run();
    EXPECT_EQ(results["a.CR2"].status, FileOutcome::Converted);
    EXPECT_EQ(read_file(dest("a.dng")), FAKE_DNG_HEADER + "raw-a");
}

struct BadOutput {
    const char* value;
    const char* note_start;
};

void PrintTo(const BadOutput& output, std::ostream* out) {
    *out << output.value;
}

class ConverterOutputs : public BackupTrust, public ::testing::WithParamInterface<BadOutput> {};

TEST_P(ConverterOutputs, ThatAreNoDngAreErrorsAndLeaveNothing) {
    ScopedEnv output("FAKE_DNG_OUTPUT", GetParam().value);
    auto results = run();
    EXPECT_EQ(results["a.CR2"].status, FileOutcome::Error);
    // rfind with position 0 can match only at the very start, so this is a prefix test; whatever
    // follows in the note is free to vary.
    EXPECT_EQ(results["a.CR2"].note.rfind(GetParam().note_start, 0), 0u) << results["a.CR2"].note;
    EXPECT_FALSE(fs::exists(dest("a.dng")));
}

INSTANTIATE_TEST_SUITE_P(Outputs, ConverterOutputs,
                         ::testing::Values(BadOutput{"empty",
                                                     "converter output is empty; "
                                                     "returncode=0"},
                                           BadOutput{"text", "converter output is not a DNG"}));

// The output may mix two versions of the source, so the run must report an error, leave no DNG and
// let the next run try again.
TEST_F(BackupTrust, ASourceChangedWhileConvertedIsNotRecordedDone) {
    {
        // Lives in the inner block so that the setting is gone before the second run.
        ScopedEnv touch("FAKE_DNG_TOUCH_SOURCE", "1");
        auto results = run();
        EXPECT_EQ(results["a.CR2"].status, FileOutcome::Error);
        EXPECT_NE(results["a.CR2"].note.find("source changed while it was read"), std::string::npos)
            << results["a.CR2"].note;
        EXPECT_FALSE(fs::exists(dest("a.dng")));
    }
    auto results = run();
    EXPECT_EQ(results["a.CR2"].status, FileOutcome::Converted);
    // The expected bytes come from the source as it now stands, since the first run may have
    // altered it.
    EXPECT_EQ(read_file(dest("a.dng")), FAKE_DNG_HEADER + read_file(src("a.CR2")));
}

// A destination that overlaps the source. It is a function because the temporary root is known
// only once the test runs, and one case has to create a link there.
struct Overlap {
    const char* name;
    std::function<fs::path(const fs::path& root)> dest;
};

void PrintTo(const Overlap& overlap, std::ostream* out) {
    *out << overlap.name;
}

class OverlappingTrees : public BackupTrust, public ::testing::WithParamInterface<Overlap> {};

// The job must stop before its first write: no results, no state database, and no outputs among
// the sources.
TEST_P(OverlappingTrees, AreRefusedBeforeAnythingIsWritten) {
    const auto results = run({{"dest", GetParam().dest(dir_.path()).string()}});
    EXPECT_TRUE(results.empty());
    // Compares the whole list, so any further status text would fail the test as well.
    EXPECT_EQ(status_texts(events_), std::vector<std::string>{"Errore: destinazione non valida"});
    EXPECT_FALSE(fs::exists(dir_ / "state.db"));
    EXPECT_EQ(read_file(src("a.CR2")), "raw-a");
    EXPECT_FALSE(fs::exists(src("a.dng")));
    EXPECT_FALSE(fs::exists(src("2024/2024")));
}

INSTANTIATE_TEST_SUITE_P(
    Trees, OverlappingTrees,
    ::testing::Values(
        Overlap{"the source itself", [](const fs::path& root) { return root / "src"; }},
        Overlap{"the source through a link",
                [](const fs::path& root) {
                    // SetUp() has already made src, so the link has a target, and it exists before
                    // the engine sees the path.
                    fs::create_directory_symlink(root / "src", root / "link");
                    return root / "link";
                }},
        Overlap{"a folder above the source", [](const fs::path& root) { return root; }},
        Overlap{"the source written with dots",
                [](const fs::path& root) { return root / "src" / ".." / "src"; }}));

// Unlike the overlaps above, this layout is allowed, provided that the walk does not enter the
// destination.
TEST_F(BackupTrust, ADestinationInsideTheSourceIsLeftOutOfTheWalk) {
    const auto results = run({{"dest", src("backup").string()}});
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(read_file(src("backup/a.dng")), FAKE_DNG_HEADER + "raw-a");
    // By now the destination holds a.dng and 2024/b.jpg. A walk that went into it would take the
    // copied JPEG for a further source, and the count would exceed 2.
    EXPECT_EQ(run({{"dest", src("backup").string()}}).size(), 2u);
}

// The status taken earlier is passed along as the version the caller means to copy; a source that
// no longer fits it is refused with an exception.
TEST(CopyFileAtomically, RefusesASourceThatChangedSinceItsStatusWasTaken) {
    TempDir dir;
    write_file(dir / "photo.jpg", "old bytes");
    write_file(dir / "copy.jpg", "earlier backup");
    FileStatus before;
    ASSERT_EQ(file_system().status((dir / "photo.jpg").string(), before, true), 0);
    // Rewritten in place with the same size, as an editor saving over it would.
    write_file(dir / "photo.jpg", "new bytes");
    // Both texts are 9 bytes long, so the size gives nothing away. The two seconds make the times
    // differ even where the file system's clock is coarse.
    set_mtime(dir / "photo.jpg", std::chrono::seconds(2));

    EXPECT_THROW(
        copy_file_atomically((dir / "photo.jpg").string(), (dir / "copy.jpg").string(), &before),
        SourceChangedError);
    EXPECT_EQ(read_file(dir / "copy.jpg"), "earlier backup");
    // Only the photo and the earlier copy may remain: a third entry would be a temporary file left
    // by the refused copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// The copy trusts the status it is given for the file it opens: a file grown since, or another
// file put at the name with the same size and time, is found out all the same.
struct SourceSwap {
    // `name` becomes part of the test name unchanged, so keep it to letters, digits and
    // underscores.
    const char* name;
    std::function<void(const fs::path& photo)> change;
};

class CopyOfAChangedSource : public ::testing::TestWithParam<SourceSwap> {};

// The change falls between taking the status and copying. Refusal must leave the earlier backup's
// bytes intact and add no file to the folder.
TEST_P(CopyOfAChangedSource, IsRefusedAndLeavesTheTargetAsItWas) {
    TempDir dir;
    const fs::path photo = dir / "photo.jpg";
    write_file(photo, "old bytes");
    write_file(dir / "copy.jpg", "earlier backup");
    FileStatus before;
    ASSERT_EQ(file_system().status(photo.string(), before, true), 0);
    GetParam().change(photo);

    EXPECT_THROW(copy_file_atomically(photo.string(), (dir / "copy.jpg").string(), &before),
                 SourceChangedError);
    EXPECT_EQ(read_file(dir / "copy.jpg"), "earlier backup");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, CopyOfAChangedSource,
    ::testing::Values(SourceSwap{"grown",
                                 [](const fs::path& photo) {
                                     // The old time is put back after the write, so the growth
                                     // from 9 bytes to 3 MiB has to be noticed without its help.
                                     const auto when = fs::last_write_time(photo);
                                     write_file(photo, std::string(3 << 20, 'x'));
                                     fs::last_write_time(photo, when);
                                 }},
                      SourceSwap{"replaced_alike",
                                 [](const fs::path& photo) {
                                     // The newcomer has the same 9-byte size and the same time, so
                                     // neither can tell it apart. It is written beside the
                                     // original and then renamed over it: while both exist they
                                     // cannot share an inode number, and the rename leaves no
                                     // extra file for the count.
                                     const auto when = fs::last_write_time(photo);
                                     write_file(photo.string() + ".new", "new bytes");
                                     fs::last_write_time(photo.string() + ".new", when);
                                     fs::rename(photo.string() + ".new", photo);
                                 }}),
    [](const auto& swap) { return std::string(swap.param.name); });

#ifndef _WIN32
// Permission bits the process's mask would take from a new file, and bits no copy is made with.
TEST(CopyFileAtomically, KeepsTheSourcesPermissionBits) {
    TempDir dir;
    for (const fs::perms mode : {fs::perms(0644), fs::perms(0600), fs::perms(0444), fs::perms(0755),
                                 fs::perms(0666), fs::perms(0640)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // The mode is part of the name, in decimal: 0644 gives photo420.jpg. Each round thus has
        // its own files and never writes to a read-only one from an earlier round.
        const fs::path photo = dir / ("photo" + std::to_string(static_cast<int>(mode)) + ".jpg");
        write_file(photo, "bytes");
        // Set after the content is written, since 0444 would bar an ordinary user from opening the
        // file for writing.
        fs::permissions(photo, mode);
        const fs::path copy = dir / "copies" / photo.filename();
        fs::create_directories(copy.parent_path());
        EXPECT_TRUE(copy_file_atomically(photo.string(), copy.string()).permissions_kept);
        // With a common mask of 022, a file created as 0666 would come out as 0644, so equality
        // here needs the bits to be set explicitly.
        EXPECT_EQ(fs::status(copy).permissions(), mode);
    }
}
#endif

}  // namespace
