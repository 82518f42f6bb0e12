// Backups onto exFAT, FAT32 and NTFS drives, each an image mounted through the FUSE driver a
// Linux desktop uses for it, run with the built tessivar-cli. One table says what each drive
// does differently; every test runs on every drive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/json_events.h"
#include "support/mounted_drive.h"
#include "support/private_mounts.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tessivar::drives;
using namespace tessivar::faults;
using tessivar::ConfigRecord;
using tessivar::testing::read_file;
using tessivar::testing::write_file;

namespace {

struct Drive {
    DriveKind kind;
    bool folds_case;      // IMG_7.JPG and img_7.jpg are one name on it
    bool accented_names;  // it takes names with accented letters (fusefat does not)
    bool keeps_permissions;
    bool caps_file_size;  // no file of 4 GiB or more
};

void PrintTo(const Drive& drive, std::ostream* out) {
    *out << drive_name(drive.kind);
}

// NTFS is mounted by ntfs-3g with Windows's name rules but keeps names apart by case, as Linux
// does; exFAT's driver takes permission changes and forgets them.
const Drive DRIVES[] = {
    {DriveKind::exfat, true, true, true, false},
    {DriveKind::fat32, true, false, false, true},
    {DriveKind::ntfs, false, true, true, false},
};

const std::string NO_PERMISSIONS_LINE = "La destinazione non conserva i permessi dei file: ";
const std::string REFUSED = "the destination's file system does not accept this name: '";

std::size_t count_containing(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(text) != std::string::npos;
    }));
}

class DriveBackup : public ::testing::TestWithParam<Drive> {
protected:
    void SetUp() override {
        if (auto why = why_no_drive(GetParam().kind)) GTEST_SKIP() << *why;
        std::string why;
        if (!enter_private_mounts(why)) GTEST_SKIP() << why;
        drive_ = std::make_unique<MountedDrive>(GetParam().kind, ws_.root() / "images",
                                                ws_.root() / "drive");
        if (!drive_->mounted()) GTEST_SKIP() << drive_->failure();
        ws_.set({{"dest", (drive_->mount_point() / "backup").string()},
                 {"copy_xmp_acr", true},
                 {"copy_other_media", true},
                 {"workers", 2}});
    }

    JsonReport run(const std::vector<std::string>& args = {}, int expected_exit = 0,
                   const Environment& env = {}) {
        std::vector<std::string> all{"--json"};
        all.insert(all.end(), args.begin(), args.end());
        const CliOutcome outcome = run_cli(ws_.root(), all, env);
        EXPECT_EQ(outcome.exit_status, expected_exit) << outcome.out << outcome.err;
        JsonReport report = parse_json_output(outcome.out);
        EXPECT_TRUE(report.all_valid) << report.first_invalid_line;
        return report;
    }

    // A run that finds everything in place: nothing converted, copied or rewritten. After an
    // interrupted job, a DNG the drive took before it went away and no row recorded is kept
    // rather than converted again.
    void expect_no_change_run(std::size_t files, bool after_interruption = false) {
        const JsonReport again = run();
        EXPECT_EQ(again.results.size(), files);
        for (const auto& result : again.results) {
            if (after_interruption && result.note == "dng exists") continue;
            EXPECT_EQ(result.note, "already processed") << result.src;
        }
    }

    void write_tree() {
        auto rng = seeded_rng();
        write_random_file(ws_.src() / "2024" / "IMG_0001.NEF", 40'000, rng());
        write_random_file(ws_.src() / "2024" / "IMG_0001.jpg", 30'000, rng());
        write_random_file(ws_.src() / "2024" / "IMG_0001.xmp", 2'000, rng());
        write_random_file(ws_.src() / "2024" / "clips" / "MVI_0002.MOV", 90'000, rng());
        write_random_file(ws_.src() / "top.jpg", 10'000, rng());
        // Photos are older than their backup, which shows whether a copy keeps its source's time.
        for (const auto& entry : fs::recursive_directory_iterator(ws_.src())) {
            if (entry.is_regular_file())
                fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - 30h);
        }
    }

    Workspace ws_;
    std::unique_ptr<MountedDrive> drive_;
};

TEST_P(DriveBackup, FirstRunNoChangeRunAndVerify) {
    write_tree();
    const JsonReport first = run();
    EXPECT_EQ(first.results.size(), 5u);
    const Findings findings = check_everything_backed_up(ws_);
    EXPECT_TRUE(findings.ok()) << findings.text();
    // The drive's coarse times are what the no-change test compares with, so nothing is
    // rewritten however finely the source keeps them.
    expect_no_change_run(5);
    EXPECT_EQ(count_containing(first.logs, NO_PERMISSIONS_LINE),
              GetParam().keeps_permissions ? 0u : 1u)
        << "said once per job, where the drive keeps no permissions";

    // Times are carried even where permissions are not.
    const auto source_time = fs::last_write_time(ws_.src() / "top.jpg");
    const auto copy_time = fs::last_write_time(ws_.dest() / "top.jpg");
    EXPECT_LE(std::chrono::abs(source_time - copy_time), 2s);

    const CliOutcome verify = run_cli(ws_.root(), {"--verify"});
    EXPECT_EQ(verify.exit_status, 0) << verify.out << verify.err;
}

TEST_P(DriveBackup, CaseOnlyNamesNeverShareOneFile) {
    auto rng = seeded_rng();
    const fs::path folder = ws_.src() / "mixed";
    for (const char* name : {"IMG_7.JPG", "img_7.jpg", "DSC_1.NEF", "dsc_1.NEF"})
        write_random_file(folder / name, 20'000 + rng() % 1'000, rng());
    const std::vector<std::string> order = listing_order(folder.string());
    const auto first_of = [&](const std::string& a, const std::string& b) {
        return std::find(order.begin(), order.end(), a) < std::find(order.begin(), order.end(), b)
                   ? std::pair{a, b}
                   : std::pair{b, a};
    };
    const std::pair<std::string, std::string> pairs[] = {first_of("IMG_7.JPG", "img_7.jpg"),
                                                         first_of("DSC_1.NEF", "dsc_1.NEF")};

    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        const JsonReport report = run({}, GetParam().folds_case ? 1 : 0);
        std::set<fs::path> losers;
        for (const auto& [owner, later] : pairs) {
            const ReportedResult* result = report.find((folder / later).string());
            ASSERT_NE(result, nullptr);
            if (GetParam().folds_case) {
                EXPECT_EQ(result->status, "error");
                EXPECT_EQ(result->note, "target clash with " + (folder / owner).string());
                losers.insert(folder / later);
            } else {
                EXPECT_NE(result->status, "error") << result->note;
            }
        }
        // The owner's bytes are on the drive, whatever the order the two were written in.
        const Findings findings = check_everything_backed_up(ws_, losers);
        EXPECT_TRUE(findings.ok()) << findings.text();
        const Findings rows = check_done_rows_complete(ws_);
        EXPECT_TRUE(rows.ok()) << rows.text();
    }
}

TEST_P(DriveBackup, NamesThatDifferOnlyInCompositionAreTwoFiles) {
    const std::string composed = "caff\xC3\xA8.jpg";
    const std::string decomposed = "caffe\xCC\x80.jpg";
    write_file(ws_.src() / composed, "one character");
    write_file(ws_.src() / decomposed, "e and an accent");
    const JsonReport report = run({}, GetParam().accented_names ? 0 : 1);
    for (const auto& name : {composed, decomposed}) {
        const ReportedResult* result = report.find((ws_.src() / name).string());
        ASSERT_NE(result, nullptr) << name;
        if (GetParam().accented_names) {
            EXPECT_EQ(result->status, "copied");
            EXPECT_EQ(read_file(ws_.dest() / name), read_file(ws_.src() / name));
        } else {
            EXPECT_EQ(result->note, "copy failed: " + REFUSED + (ws_.dest() / name).string() + "'");
        }
    }
}

TEST_P(DriveBackup, RefusedNamesSaySoAndNameTheFile) {
    write_file(ws_.src() / "a:b.jpg", "colon");
    write_file(ws_.src() / "why?.jpg", "question");
    write_file(ws_.src() / "ok.jpg", "fine");
    write_file(ws_.src() / "c:d.NEF", "raw with a colon");
    write_file(ws_.src() / "q?dir" / "inside.jpg", "in a refused folder");
    const JsonReport report = run({}, 1);
    for (const char* name : {"a:b.jpg", "why?.jpg"}) {
        const ReportedResult* result = report.find((ws_.src() / name).string());
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->note, "copy failed: " + REFUSED + (ws_.dest() / name).string() + "'");
    }
    const ReportedResult* raw = report.find((ws_.src() / "c:d.NEF").string());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->note, REFUSED + (ws_.dest() / "c:d.dng").string() + "'");
    const ReportedResult* folder = report.find((ws_.src() / "q?dir" / "inside.jpg").string());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->note, REFUSED + (ws_.dest() / "q?dir").string() + "'");
    EXPECT_EQ(read_file(ws_.dest() / "ok.jpg"), "fine");
    EXPECT_TRUE(leftover_temporaries(ws_.dest()).empty());
}

// A sparse source: its blocks of zeros cost nothing to read, and the drive's own limit is hit
// at once.
TEST_P(DriveBackup, AFileOf4GiBOrMoreOnFat32IsNamedTooLargeAndLeavesNothing) {
    if (!GetParam().caps_file_size) GTEST_SKIP() << drive_name(GetParam().kind) << " takes it";
    const fs::path big = ws_.src() / "long.mov";
    fs::create_directories(big.parent_path());
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string data(64 * 1024, 'v');
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
        const off_t end = (4LL << 30) + (512LL << 20);
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), end - static_cast<off_t>(data.size())),
                  static_cast<ssize_t>(data.size()));
        ::close(fd);
    }
    write_file(ws_.src() / "small.jpg", "fits");
    const JsonReport report = run({}, 1);
    const ReportedResult* result = report.find(big.string());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->note,
              "copy failed: [Errno 27] File too large: the destination's file "
              "system takes no file this large (FAT32 stops at 4 GiB): '" +
                  (ws_.dest() / "long.mov").string() + "'");
    EXPECT_FALSE(fs::exists(ws_.dest() / "long.mov"));
    EXPECT_TRUE(leftover_temporaries(ws_.dest()).empty());
    EXPECT_EQ(read_file(ws_.dest() / "small.jpg"), "fits");
}

struct GoneWay {
    const char* name;
    bool pull_cable;  // killed driver (ENOTCONN); otherwise unmounted, the bare folder left
};

// The drive goes away while RAW files convert: the job ends early with its own status, records
// nothing done that is not on the drive, and the next run, with the drive back, completes it.
TEST_P(DriveBackup, ADriveThatGoesAwayEndsTheJobAndTheNextRunCompletesIt) {
    constexpr int FILES = 40;
    auto rng = seeded_rng();
    for (int i = 0; i < FILES; ++i) {
        write_random_file(
            ws_.src() / ("s" + std::to_string(i % 4)) / ("r" + std::to_string(i) + ".CR2"), 8'000,
            rng());
    }
    for (const GoneWay way : {GoneWay{"cable pulled", true}, GoneWay{"unmounted", false}}) {
        SCOPED_TRACE(way.name);
        // The second way backs up to the drive's root, where an unmounted drive leaves a folder
        // that takes files; its state file is its own, so the first way's rows do not count.
        if (!way.pull_cable) {
            ws_.set({{"dest", drive_->mount_point().string()},
                     {"db", (ws_.root() / "root-state.db").string()}});
        }
        CliChild child(ws_.root(), {"--json"}, {{"FAKE_DNG_SLEEP_MS", "60"}});
        ASSERT_TRUE(child.wait_for_output("\"result\"", 20s)) << child.out_so_far();
        if (way.pull_cable) {
            drive_->pull_cable();
        } else {
            drive_->eject();
        }
        const CliOutcome gone = child.wait_or_kill(60s);
        EXPECT_EQ(gone.exit_status, 2) << gone.out << gone.err;
        const JsonReport report = parse_json_output(gone.out);
        ASSERT_FALSE(report.statuses.empty());
        EXPECT_EQ(report.statuses.back(), "Errore: destinazione non più disponibile");
        EXPECT_LT(report.results.size(), static_cast<std::size_t>(FILES)) << "ended early";
        std::size_t errors = 0;
        for (const auto& result : report.results)
            errors += result.status == "error";
        EXPECT_LE(errors, 3u) << "not one error per remaining file\n" << gone.out;
        if (!way.pull_cable) {
            EXPECT_TRUE(fs::is_empty(drive_->mount_point()))
                << "nothing written where the drive was";
        }

        ASSERT_TRUE(drive_->plug_in()) << drive_->failure();
        const Findings rows = check_done_rows_complete(ws_);
        EXPECT_TRUE(rows.ok()) << rows.text();
        run({}, 0, {});
        const Findings findings = check_everything_backed_up(ws_);
        EXPECT_TRUE(findings.ok()) << findings.text();
        expect_no_change_run(FILES, true);
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, DriveBackup, ::testing::ValuesIn(DRIVES),
                         [](const auto& param_info) {
                             return std::string(drive_name(param_info.param.kind));
                         });

}  // namespace
