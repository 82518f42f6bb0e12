// What drives that are not like the system's own disk refuse or do differently, made to happen
// through a file system that fails on purpose: permission bits they cannot keep, files too large
// for them, and names they take for one. The real drives are tested in tests/drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/dng_engine.h"
#include "engine/fs/failing_file_system.h"
#include "engine/fs/name_folding.h"
#include "engine/job/file_copy.h"
#include "engine/job/target_clashes.h"
#include "engine/util/system_error_text.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

class DriveLimits : public ::testing::Test {
protected:
    TempDir dir_;
    FailingFileSystem files_;
    FileSystemInPlace in_place_{files_};
};

// A read-only source: a copy is written, so it starts writable and needs its bits changed.
void make_read_only(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(DriveLimits, PermissionsTheDriveCannotKeepDoNotFailTheCopy) {
    const fs::path src = dir_ / "src" / "a.jpg";
    write_file(src, "photo");
    fs::last_write_time(src, fs::file_time_type::clock::now() - std::chrono::hours(30));
    make_read_only(src);
    // As the source holds it: libstdc++ sets whole seconds on Windows.
    const auto when = fs::last_write_time(src);
    for (const int error : {EPERM, ENOSYS, ENOTSUP, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(error));
        const fs::path target = dir_ / "dest" / ("a" + std::to_string(error) + ".jpg");
        fs::create_directories(target.parent_path());
        files_.fail(FileCall::set_permissions, error);
        const CopiedFile copied = copy_file_atomically(src.string(), target.string());
        EXPECT_FALSE(copied.permissions_kept);
        EXPECT_EQ(read_file(target), "photo");
        EXPECT_EQ(fs::last_write_time(target), when) << "the times are carried all the same";
    }
    // Any other failure of the change still fails the copy.
    files_.fail(FileCall::set_permissions, EIO);
    EXPECT_THROW(copy_file_atomically(src.string(), (dir_ / "dest" / "b.jpg").string()),
                 std::system_error);
    EXPECT_FALSE(fs::exists(dir_ / "dest" / "b.jpg"));
}

TEST_F(DriveLimits, AJobSaysOnceThatTheDestinationKeepsNoPermissions) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        write_file(dir_ / "src" / name, name);
        make_read_only(dir_ / "src" / name);
    }
    DngEngine engine(dir_ / "config.json");
    engine.set_config(job_config(dir_.path()));
    files_.fail(FileCall::set_permissions, ENOSYS, 1, FailingFileSystem::EVERY_CALL_AFTER);
    const std::vector<EngineEvent> events = run_job(engine);
    const std::vector<std::string> logs = log_texts(events);
    const std::string line =
        "La destinazione non conserva i permessi dei file: " + (dir_ / "dest").string();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), line), 1);
    EXPECT_EQ(status_texts(events).back(), "Completato");
    for (const auto& result : results_of(events))
        EXPECT_EQ(result.status, FileOutcome::Copied);
}

// fusefat dates a file anew when it takes its name; the next run must still find everything in
// place, and copies keep their source's time.
TEST_F(DriveLimits, ADriveThatDatesRenamedFilesAnewStillHasEverythingInPlaceNextRun) {
    write_file(dir_ / "src" / "a.CR2", "raw-a");
    const fs::path jpg = dir_ / "src" / "2024" / "b.jpg";
    write_file(jpg, "jpeg-b");
    fs::last_write_time(jpg, fs::file_time_type::clock::now() - std::chrono::hours(30));
    DngEngine engine(dir_ / "config.json");
    engine.set_config(job_config(dir_.path()));
    files_.date_renamed_files_anew();

    auto results = by_name(results_of(run_job(engine)));
    EXPECT_EQ(results["a.CR2"].status, FileOutcome::Converted) << results["a.CR2"].note;
    EXPECT_EQ(results["b.jpg"].status, FileOutcome::Copied) << results["b.jpg"].note;
    EXPECT_EQ(fs::last_write_time(dir_ / "dest" / "2024" / "b.jpg"), fs::last_write_time(jpg));

    results = by_name(results_of(run_job(engine)));
    EXPECT_EQ(results["a.CR2"].note, "already processed");
    EXPECT_EQ(results["b.jpg"].note, "already processed");
}

// FAT32's limit: a write past it fails, or (one driver) the file comes out shorter than written.
TEST_F(DriveLimits, AFileTooLargeForTheDriveIsNamedSoAndLeavesNothing) {
    const fs::path src = dir_ / "src" / "clip.mov";
    write_file(src, std::string(3 << 20, 'v'));
    const fs::path target = dir_ / "dest" / "clip.mov";
    write_file(target, "the earlier backup");
    const std::string expected =
        "[Errno 27] File too large: the destination's file system takes no file this large "
        "(FAT32 stops at 4 GiB): '" +
        target.string() + "'";
    files_.fail(FileCall::write, EFBIG, 2);
    try {
        copy_file_atomically(src.string(), target.string());
        ADD_FAILURE() << "the copy went through";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code().value(), EFBIG);
        EXPECT_EQ(failure_text(failure), expected);
    }
    EXPECT_EQ(read_file(target), "the earlier backup");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "dest"), fs::directory_iterator()), 1);
}

TEST(NameFolding, NamesAreOneNameExactlyWhereTheDriveTakesThemForOne) {
    const NameFolding exact{};
    const NameFolding case_blind{true, false};
    const NameFolding mac{true, true};
    const std::string e_acute = "\xC3\xA9";          // é, one character
    const std::string e_and_accent = "e\xCC\x81";    // e and a combining accent
    const std::string capital_e_acute = "\xC3\x89";  // É
    struct Case {
        std::string a, b;
        NameFolding folding;
        bool one_name;
    };
    const Case cases[] = {
        {"IMG_7.JPG", "img_7.jpg", exact, false},
        {"IMG_7.JPG", "img_7.jpg", case_blind, true},
        {"IMG_7.JPG", "IMG_8.JPG", case_blind, false},
        {"caff" + e_acute, "CAFF" + capital_e_acute, case_blind, true},
        {"caff" + e_acute, "caff" + e_and_accent, case_blind, false},
        {"caff" + e_acute, "CAFF" + e_and_accent, mac, true},
        {"Stra\xC3\x9F"
         "e",
         "STRASSE", case_blind, false},  // ß has no one-letter upper case
        {"bad\xFFname.jpg", "BAD\xFFNAME.JPG", case_blind, true},  // no UTF-8: ASCII letters
        {"2024/Shoot/a.jpg", "2024/shoot/A.JPG", case_blind, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folded_name(c.a, c.folding) == folded_name(c.b, c.folding), c.one_name)
            << c.a << " / " << c.b;
    }
}

TEST(TargetClashes, OnAFoldingDriveEveryCopiedKindClashesAndTheFirstListedOwns) {
    CopySettings settings;
    settings.copy_jpg = true;
    settings.copy_xmp = false;
    const std::vector<std::string> files = {
        "s/IMG_7.JPG", "s/img_7.jpg",  // copied, one name on the drive
        "s/DSC_1.NEF", "s/dsc_1.NEF",  // converted to DSC_1.dng and dsc_1.dng
        "s/a.xmp",     "s/A.XMP",      // not copied: no output, no clash
        "s/X/b.jpg",   "s/x/b.jpg",    // folders that are one folder there
    };
    const auto exact = find_target_clashes(files, settings);
    EXPECT_TRUE(exact.empty());
    const auto folded = find_target_clashes(files, settings, NameFolding{true, false});
    const std::unordered_map<std::string, std::string> expected = {
        {"s/img_7.jpg", "s/IMG_7.JPG"},
        {"s/dsc_1.NEF", "s/DSC_1.NEF"},
        {"s/x/b.jpg", "s/X/b.jpg"},
    };
    EXPECT_EQ(folded, expected);
}

}  // namespace
