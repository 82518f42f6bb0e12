// The per-file procedure's outcomes, one file at a time, on a real state database.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/convert/converter.h"
#include "engine/dng_engine.h"
#include "engine/fs/sha1.h"
#include "engine/settings/job_settings.h"
#include "engine/state/state_db.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// Both branches cut the time to whole seconds. A failed assertion here leaves only this function,
// so the calling test goes on.
void set_mtime(const fs::path& path, double seconds) {
#ifdef _WIN32
    const std::chrono::sys_seconds time{std::chrono::seconds(static_cast<long long>(seconds))};
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(time));
#else
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_usec = times[1].tv_usec = 0;
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
#endif
}

// Runs the per-file procedure directly, with no job around it, on src, dest and state.db in a
// temporary folder. The database and the outputs last from one process() call to the next within a
// test, which is how reruns are checked. GoogleTest builds a new fixture for each test, so nothing
// passes between tests.
class ProcessSingle : public ::testing::Test {
protected:
    // The configuration is built anew from the defaults and extra, so settings do not carry over
    // between calls. dry_run is the procedure's own argument and is separate from a dry_run
    // setting given in extra.
    FileResult process(const std::string& rel, const ConfigRecord& extra = ConfigRecord::object(),
                       bool dry_run = false, std::string converter = fake_converter_path()) {
        ConfigRecord cfg = DEFAULT_CONFIG;
        merge_config(cfg, extra);
        return engine_._process_single((dir_ / "src" / rel).string(), (dir_ / "src").string(),
                                       (dir_ / "dest").string(), converter, read_settings(cfg),
                                       dry_run, db());
    }
    std::string db() const { return (dir_ / "state.db").string(); }
    // Opens the database again for each look, to see what was really stored. Rows are keyed by the
    // canonical path, and canonical throws when the source does not exist, so this works only
    // while the source is there.
    std::optional<StateRow> row(const std::string& rel) {
        StateDB state(db());
        return state.get(fs::canonical(dir_ / "src" / rel).string());
    }
    fs::path src(const std::string& rel) const { return dir_ / "src" / rel; }
    fs::path dest(const std::string& rel) const { return dir_ / "dest" / rel; }

    // dir_ must come before engine_, whose initialiser uses it; being destroyed last, it also
    // keeps the folder in place until the engine is gone.
    TempDir dir_;
    DngEngine engine_{dir_ / "config.json"};
};

// setting is the key that gets switched off and on; the two notes are what the procedure reports
// in each state.
struct KindCase {
    const char* name;
    const char* setting;
    const char* off_note;
    const char* copied_note;
};

TEST_F(ProcessSingle, CopiedKindsFollowTheirSettings) {
    const KindCase cases[] = {
        {"x.dng", "copy_dng", "dng copy disabled", "dng"},
        {"x.JPEG", "copy_jpg_only", "jpg copy disabled", "jpg"},
        {"x.acr", "copy_xmp_acr", "xmp/acr copy disabled", "xmp"},
        {"x.MOV", "copy_other_media", "other media copy disabled", "other"},
    };
    // The names in upper case, x.JPEG and x.MOV, show that the kind of a file does not depend on
    // the case of its extension.
    for (const auto& kind : cases) {
        SCOPED_TRACE(kind.name);
        write_file(src(kind.name), std::string("content of ") + kind.name);
        auto off = process(kind.name, {{kind.setting, false}});
        EXPECT_EQ(off.status, FileOutcome::Skipped);
        EXPECT_EQ(off.note, kind.off_note);
        EXPECT_EQ(row(kind.name)->status, "skipped");
        EXPECT_FALSE(fs::exists(dest(kind.name)));

        // The row left by the first pass says skipped, and that must not stop this one: switching
        // a setting on has to take effect on files already passed over.
        auto on = process(kind.name, {{kind.setting, true}});
        EXPECT_EQ(on.status, FileOutcome::Copied);
        EXPECT_EQ(on.note, kind.copied_note);
        EXPECT_EQ(read_file(dest(kind.name)), std::string("content of ") + kind.name);
        EXPECT_EQ(row(kind.name)->status, "done");
        EXPECT_EQ(row(kind.name)->sha1, sha1_of_file(src(kind.name).string()));
    }
}

TEST_F(ProcessSingle, CopyKeepsTimesAndPermissionsAndReplacesAnEarlierCopy) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits: Windows keeps only a read-only flag";
#else
    write_file(src("a/p.jpg"), "new bytes");
    ::chmod(src("a/p.jpg").c_str(), 0640);
    set_mtime(src("a/p.jpg"), 1'600'000'000);
    // The earlier copy has 25 bytes and the new one 9, so writing over it without cutting it short
    // would leave an old tail that the comparison below would catch.
    write_file(dest("a/p.jpg"), "older copy that is longer");

    auto result = process("a/p.jpg");

    EXPECT_EQ(result.note, "jpg");
    EXPECT_EQ(read_file(dest("a/p.jpg")), "new bytes");
    struct stat st {};
    ASSERT_EQ(::stat(dest("a/p.jpg").c_str(), &st), 0);
    // The mask drops the file type that st_mode also carries and keeps the permission, set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
#endif
}

TEST_F(ProcessSingle, RawOutcomes) {
    write_file(src("r.nef"), "raw");
    set_mtime(src("r.nef"), 1'600'000'000);

    // An empty or older output is converted again; one as new as the source counts as existing.
    const std::string key = fs::canonical(src("r.nef")).string();
    const std::string raw_sha1 = sha1_of_file(src("r.nef").string());
    write_file(dest("r.dng"), "");
    EXPECT_EQ(process("r.nef").note, "adobe");
    EXPECT_EQ(row("r.nef")->sha1, raw_sha1);
    // Marking the row as an error makes the next call look at the output itself; with a done row
    // it could answer "already processed" before getting there. The row must be written under the
    // same canonical key that the procedure uses.
    StateDB(db()).mark_processed(key, 0, 0, "", "error");
    set_mtime(dest("r.dng"), 1'500'000'000);
    EXPECT_EQ(process("r.nef").note, "adobe");
    StateDB(db()).mark_processed(key, 0, 0, "", "error");
    set_mtime(dest("r.dng"), 1'600'000'000);
    auto exists = process("r.nef");
    EXPECT_EQ(exists.status, FileOutcome::Skipped);
    EXPECT_EQ(exists.note, "dng exists");
    // Finding a usable output also mends the row: the error becomes done and the empty checksum is
    // replaced by the source's, so a later run can skip the file.
    EXPECT_EQ(row("r.nef")->status, "done");
    EXPECT_EQ(row("r.nef")->sha1, raw_sha1);
}

TEST_F(ProcessSingle, ConverterFailuresBecomeErrorsAndLeaveNoOutput) {
    struct Case {
        const char* variable;
        const char* value;
        const char* note;
    };
    // The first case shows that a return code of 0 is not enough: without an output file the
    // conversion still counts as failed.
    const Case cases[] = {
        {"FAKE_DNG_NO_OUTPUT", "1", "returncode=0; stdout=; stderr="},
        {"FAKE_DNG_EXIT", "3", "returncode=3; stdout=; stderr="},
        {"FAKE_DNG_PARTIAL_CRASH", "1", "returncode=-1; stdout=; stderr="},
    };
    write_file(src("sub/i.CR3"), "raw bytes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        // Each variable lives for one pass of the loop, so the failures are provoked one at a
        // time.
        ScopedEnv env(c.variable, c.value);
        auto result = process("sub/i.CR3");
        EXPECT_EQ(result.status, FileOutcome::Error);
        EXPECT_EQ(result.note, c.note);
        EXPECT_GT(result.duration, 0.0);
        EXPECT_EQ(row("sub/i.CR3")->status, "error");
        EXPECT_EQ(row("sub/i.CR3")->sha1, sha1_of_file(src("sub/i.CR3").string()));
        EXPECT_FALSE(fs::exists(dest("sub/i.dng")));
        // Draining empties the queue, so each pass sees only its own message.
        auto events = drain(*engine_.event_queue);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], EngineEvent::log(std::string("⚠️ Adobe fallito: ") + c.note));
        // The count needs dest/sub to exist, since the iterator throws on a missing folder. The
        // output folder is therefore expected even though the conversion failed, but with nothing
        // in it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dest("sub")), fs::directory_iterator()), 0)
            << "staging folder left behind";
    }
    ScopedEnv out("FAKE_DNG_STDOUT", "  said this \n");
    ScopedEnv err("FAKE_DNG_STDERR", "\tand that ");
    ScopedEnv exit_status("FAKE_DNG_EXIT", "2");
    // Both outputs of the converter are trimmed at their ends before they go into the note, tabs
    // and line ends included.
    EXPECT_EQ(process("sub/i.CR3").note, "returncode=2; stdout=said this; stderr=and that");
}

TEST_F(ProcessSingle, MissingConverterFailsEachRawFileWithItsText) {
    write_file(src("m.arw"), "raw");
    auto result = process("m.arw", ConfigRecord::object(), false, (dir_ / "nothing").string());
    EXPECT_EQ(result.status, FileOutcome::Error);
    // Only the name of the missing program is looked for, so the rest of the message may be worded
    // by the system.
    EXPECT_NE(result.note.find("nothing"), std::string::npos) << result.note;
    EXPECT_EQ(row("m.arw")->status, "error");
    EXPECT_EQ(row("m.arw")->sha1, sha1_of_file(src("m.arw").string()));
}

TEST_F(ProcessSingle, DryRunRecordsWithoutConvertingOrCopying) {
    write_file(src("d/r.raf"), "raw");
    write_file(src("d/j.jpg"), "jpeg");
    auto raw = process("d/r.raf", ConfigRecord::object(), true);
    // The raw file is simulated through the argument and this one through the setting; either
    // alone must be enough.
    auto jpg = process("d/j.jpg", {{"dry_run", true}});
    EXPECT_EQ(raw,
              (FileResult{src("d/r.raf").string(), "d", FileOutcome::Converted, "dry-run", 0.0}));
    EXPECT_EQ(jpg, (FileResult{src("d/j.jpg").string(), "d", FileOutcome::Copied, "dry-run", 0.0}));
    // A dry run still creates the output folder, but puts nothing into it.
    EXPECT_TRUE(fs::is_directory(dest("d")));
    EXPECT_TRUE(fs::is_empty(dest("d")));
    auto events = drain(*engine_.event_queue);
    // The single message is the converter's command line; the simulated copy adds none.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "[DRY-RUN] Adobe: " + fake_converter_path() +
                                  " -c -dng1.7 -cr15.3 -fl -p1 -d " + dest("d").string() + " " +
                                  src("d/r.raf").string());
    // Only simulated: the real run still copies it.
    EXPECT_EQ(process("d/j.jpg").note, "jpg");
    EXPECT_EQ(process("d/j.jpg").note, "already processed");
}

TEST_F(ProcessSingle, SkipTestNeedsDoneSameSizeAndMtimeWithinASecond) {
    write_file(src("s.png"), "12345");
    set_mtime(src("s.png"), 1'600'000'000);
    const std::string key = fs::canonical(src("s.png")).string();
    // The copy is in place; only the row varies.
    ASSERT_EQ(process("s.png", {{"copy_other_media", true}}).note, "other");
    struct Case {
        double mtime;
        std::int64_t size;
        const char* status;
        bool skipped;
    };
    // The source has the time 1'600'000'000 and 5 bytes. A row 0.9 seconds off in either direction
    // still matches, while a full second does not, so the limit itself is excluded. The last three
    // rows have the right time and fail on the size or on a status other than done.
    const Case cases[] = {
        {1'600'000'000.9, 5, "done", true},  {1'599'999'999.1, 5, "done", true},
        {1'600'000'001.0, 5, "done", false}, {1'600'000'000, 6, "done", false},
        {1'600'000'000, 5, "error", false},  {1'600'000'000, 5, "skipped", false},
    };
    for (const auto& c : cases) {
        // The row is written afresh for each case, because a file copied in the pass before is
        // recorded again by process(). The checksum x matches nothing, yet the first two cases are
        // skipped, so the skip test does not compare it.
        StateDB(db()).mark_processed(key, c.mtime, c.size, "x", c.status);
        auto result = process("s.png", {{"copy_other_media", true}});
        EXPECT_EQ(result.note == "already processed", c.skipped) << c.mtime << " " << c.status;
    }
}

TEST_F(ProcessSingle, UnusualNamesAndVanishedFiles) {
    // A name whose only dot comes first has no extension, so .cr2 does not count as a raw file.
    write_file(src(".cr2"), "hidden");
    write_file(src("trail."), "dot");
    write_file(src("noext"), "none");
    write_file(src("a.b.NEF"), "raw");
    EXPECT_EQ(process(".cr2").note, "ignored ext");
    EXPECT_EQ(process("trail.").note, "ignored ext");
    EXPECT_EQ(process("noext").note, "ignored ext");
    EXPECT_EQ(process("a.b.NEF").note, "adobe");
    // Only the last extension is exchanged, so a.b.NEF becomes a.b.dng and not a.dng.
    EXPECT_TRUE(fs::exists(dest("a.b.dng")));

    fs::create_directories(src("gone"));
    // A link to nothing has a name but no readable status, which is what a file deleted after the
    // listing looks like. row() cannot be used on it, as canonical would throw.
    fs::create_symlink(dir_ / "missing", src("gone/link.jpg"));
    auto vanished = process("gone/link.jpg");
    EXPECT_EQ(vanished.status, FileOutcome::Error);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the note open.
    EXPECT_EQ(vanished.note.rfind("stat error [Errno 2] No such file or directory", 0), 0u)
        << vanished.note;
    EXPECT_TRUE(fs::is_directory(dest("gone")));
}

TEST_F(ProcessSingle, CopyOntoItselfFails) {
    write_file(src("same.jpg"), "bytes");
    // The destination is the source folder, so the output path is the source file itself.
    // process() always writes to dest, hence the direct call.
    auto result = engine_._process_single(src("same.jpg").string(), (dir_ / "src").string(),
                                          (dir_ / "src").string(), fake_converter_path(),
                                          read_settings(DEFAULT_CONFIG), false, db());
    EXPECT_EQ(result.status, FileOutcome::Error);
    EXPECT_EQ(result.note.rfind("copy failed: ", 0), 0u) << result.note;
    // Opening the output for writing would have emptied the source, so its content is checked as
    // well as the error.
    EXPECT_EQ(read_file(src("same.jpg")), "bytes");
}

TEST_F(ProcessSingle, SparseFilesStaySparseAndKeepTheirContent) {
#ifdef _WIN32
    GTEST_SKIP() << "holes in files: NTFS makes them only in files marked sparse";
#else
    // An ofstream creates no folders, so src has to exist before the file is opened.
    fs::create_directories(src(""));
    {
        std::ofstream out(src("sparse.tif"), std::ios::binary);
        out << "head";
        // Writing beyond the end leaves a hole: the file is 64 MiB plus 4 bytes long, with data
        // only in its first and last 4 bytes.
        out.seekp(64 << 20);
        out << "tail";
    }
    auto result = process("sparse.tif", {{"copy_other_media", true}});
    ASSERT_EQ(result.note, "other");
    EXPECT_EQ(read_file(dest("sparse.tif")), read_file(src("sparse.tif")));
    struct stat st {};
    ASSERT_EQ(::stat(dest("sparse.tif").c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. The limit of 8 MiB leaves ample room for the blocks
    // around the two small pieces of data, yet lies far below the 64 MiB that a copy without holes
    // would take.
    EXPECT_LT(st.st_blocks * 512, 8 << 20) << "the holes were written out";
    EXPECT_EQ(row("sparse.tif")->sha1, sha1_of_file(src("sparse.tif").string()));
#endif
}

}  // namespace
