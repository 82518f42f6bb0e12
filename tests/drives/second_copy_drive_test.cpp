// A second copy on an exFAT drive beside a first copy on the machine's own file system: each
// destination compares names its own way, and the second drive going away in the middle of the
// job leaves the first copy whole and the job not a success.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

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
using tessivar::testing::files_below;
using tessivar::testing::read_file;

namespace {

class SecondCopyDrive : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = why_no_drive(DriveKind::exfat)) GTEST_SKIP() << *why;
        std::string why;
        if (!enter_private_mounts(why)) GTEST_SKIP() << why;
        drive_ = std::make_unique<MountedDrive>(DriveKind::exfat, ws_.root() / "images",
                                                ws_.root() / "drive");
        if (!drive_->mounted()) GTEST_SKIP() << drive_->failure();
        ws_.set({{"second_dest", second().string()}, {"workers", 2}});
    }

    fs::path second() const { return drive_->mount_point() / "backup"; }

    Workspace ws_;
    std::unique_ptr<MountedDrive> drive_;
};

}  // namespace

TEST_F(SecondCopyDrive, NamesOnlyTheCaseBlindDriveConfusesClashThereAlone) {
    const fs::path folder = ws_.src() / "mixed";
    auto rng = seeded_rng();
    write_random_file(folder / "IMG_7.JPG", 20'000, rng());
    write_random_file(folder / "img_7.jpg", 21'000, rng());

    const CliOutcome outcome = run_cli(ws_.root(), {"--json"});
    EXPECT_EQ(outcome.exit_status, 1) << outcome.out << outcome.err;
    const JsonReport report = parse_json_output(outcome.out);
    std::size_t clashes = 0;
    for (const auto& result : report.results) {
        if (result.status != "error") continue;
        ++clashes;
        EXPECT_EQ(result.note.rfind(
                      "second copy failed (" + second().string() + "): target clash with ", 0),
                  0u)
            << result.note;
    }
    EXPECT_EQ(clashes, 1u) << outcome.out;
    // The first destination tells the two names apart and holds both.
    EXPECT_EQ(files_below(ws_.dest()).size(), 2u);
    EXPECT_EQ(files_below(second()).size(), 1u);
    const auto first_tree = files_below(ws_.dest());
    for (const auto& [name, content] : files_below(second()))
        EXPECT_EQ(first_tree.at(name), content) << "the owner's bytes on the second drive";
}

TEST_F(SecondCopyDrive, SecondDriveUnpluggedMidJobLeavesTheFirstWholeAndTheNextRunFillsIt) {
    constexpr int FILES = 30;
    auto rng = seeded_rng();
    for (int i = 0; i < FILES; ++i) {
        write_random_file(
            ws_.src() / ("s" + std::to_string(i % 3)) / ("r" + std::to_string(i) + ".CR2"), 8'000,
            rng());
    }
    CliChild child(ws_.root(), {"--json"}, {{"FAKE_DNG_SLEEP_MS", "40"}});
    ASSERT_TRUE(child.wait_for_output("\"result\"", 20s)) << child.out_so_far();
    drive_->pull_cable();
    const CliOutcome gone = child.wait_or_kill(120s);
    EXPECT_NE(gone.exit_status, 0) << gone.out << gone.err;
    const JsonReport report = parse_json_output(gone.out);
    EXPECT_EQ(report.results.size(), static_cast<std::size_t>(FILES))
        << "the first copy goes on to the end\n"
        << gone.out;
    // Files whose second copy failed are errors that name it; those whose rows were still to be
    // saved when the drive went make the job fail instead: never a success either way.
    std::size_t second_failures = 0;
    for (const auto& result : report.results) {
        second_failures +=
            result.note.find("second copy failed (" + second().string() + ")") != std::string::npos;
    }
    EXPECT_GT(second_failures, 0u) << gone.out;
    EXPECT_NE(gone.out.find("Seconda copia non più disponibile: " + second().string()),
              std::string::npos)
        << gone.out;
    for (const fs::path& source : source_files(ws_)) {
        EXPECT_TRUE(
            output_matches(target_of(ws_, source), source, handling_of(source, ws_.config())))
            << "first copy of " << source;
    }

    ASSERT_TRUE(drive_->plug_in()) << drive_->failure();
    const CliOutcome next = run_cli(ws_.root(), {"--json"});
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    for (const auto& result : parse_json_output(next.out).results)
        EXPECT_NE(result.note, "adobe") << "converted again: " << result.src;
    EXPECT_EQ(files_below(second()), files_below(ws_.dest()));
}
