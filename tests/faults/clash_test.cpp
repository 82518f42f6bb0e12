// Two listed files with one target in one destination folder: the first in listing order owns
// the target, every later one is an "error" result naming the owner, on every run.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/json_events.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace tessivar::faults;
using tessivar::ConfigRecord;

namespace {

struct ClashCase {
    std::string name;
    std::vector<std::string> files;  // all in one folder below the source
    ConfigRecord settings;
    bool clash;  // whether the files share one target
};

void PrintTo(const ClashCase& c, std::ostream* out) {
    *out << c.name;
}

const ClashCase CASES[] = {
    {"two_raw_kinds", {"a.CR2", "a.NEF"}, ConfigRecord::object(), true},
    {"raw_and_dng_copy", {"a.CR2", "a.dng"}, {{"copy_dng", true}}, true},
    {"raw_and_dng_not_copied", {"a.CR2", "a.dng"}, {{"copy_dng", false}}, false},
    {"extension_case", {"x.NEF", "x.nef"}, ConfigRecord::object(), true},
    {"three_owners_wanted", {"b.ORF", "b.RAF", "b.ARW"}, ConfigRecord::object(), true},
};

// The files of the case in the order the walk meets them.
std::vector<std::string> in_listing_order(const fs::path& folder,
                                          const std::vector<std::string>& files) {
    std::vector<std::string> ordered;
    for (const auto& name : listing_order(folder.string())) {
        if (std::find(files.begin(), files.end(), name) != files.end()) ordered.push_back(name);
    }
    return ordered;
}

// Checks one run: the owner ends well, each later file is a clash naming the owner.
void expect_clash_outcome(const Workspace& ws, const fs::path& folder,
                          const std::vector<std::string>& ordered, const CliOutcome& run) {
    const JsonReport report = parse_json_output(run.out);
    ASSERT_TRUE(report.all_valid) << report.first_invalid_line;
    const fs::path owner = folder / ordered.front();
    const auto rows = read_state(ws.db());
    EXPECT_EQ(rows.at(fs::canonical(owner).string()).status, "done");
    EXPECT_TRUE(output_matches(target_of(ws, owner), owner, handling_of(owner, ws.config())))
        << "the owner's output was overwritten";
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        const fs::path later = folder / ordered[i];
        const ReportedResult* result = report.find(later.string());
        ASSERT_NE(result, nullptr) << later << " not reported\n" << run.out;
        EXPECT_EQ(result->status, "error");
        EXPECT_EQ(result->note, "target clash with " + owner.string());
        EXPECT_EQ(rows.at(fs::canonical(later).string()).status, "error");
    }
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
}

class TargetClash : public ::testing::TestWithParam<ClashCase> {};

TEST_P(TargetClash, FirstListedOwnsTheTargetOnEveryRun) {
    InjectedFault fault;
    const ClashCase& c = GetParam();
    Workspace ws(c.settings);
    auto rng = seeded_rng();
    const fs::path folder = ws.src() / "shoot";
    for (const auto& name : c.files)
        write_random_file(folder / name, 20'000 + rng() % 5'000, rng());
    const std::vector<std::string> ordered = in_listing_order(folder, c.files);

    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        const CliOutcome run = run_cli(ws.root(), {"--json"});
        if (c.clash) {
            expect_clash_outcome(ws, folder, ordered, run);
        } else {
            EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
            EXPECT_TRUE(check_everything_backed_up(ws).ok());
        }
        EXPECT_TRUE(check_done_rows_complete(ws).ok()) << check_done_rows_complete(ws).text();
    }
    std::set<fs::path> losers;
    for (std::size_t i = 1; c.clash && i < ordered.size(); ++i)
        losers.insert(folder / ordered[i]);
    const Findings findings = check_everything_backed_up(ws, losers);
    EXPECT_TRUE(findings.ok()) << findings.text();
    fault.files_lost(findings.lost);
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetClash, ::testing::ValuesIn(CASES),
                         [](const auto& param_info) { return param_info.param.name; });

// A file added next to one that was converted before: whichever owns the target now, no row may
// still say "done" for an output that another file's conversion replaced.
TEST(TargetClashLater, AddedNamesakeNeverLeavesAFalseDoneRow) {
    InjectedFault fault;
    Workspace ws;
    auto rng = seeded_rng();
    const fs::path folder = ws.src() / "shoot";
    write_random_file(folder / "a.NEF", 30'000, rng());
    ASSERT_EQ(run_cli(ws.root()).exit_status, 0);

    write_random_file(folder / "a.CR2", 31'000, rng());
    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        const CliOutcome run = run_cli(ws.root(), {"--json"});
        const std::vector<std::string> ordered = in_listing_order(folder, {"a.NEF", "a.CR2"});
        expect_clash_outcome(ws, folder, ordered, run);
        const Findings findings = check_done_rows_complete(ws);
        EXPECT_TRUE(findings.ok()) << findings.text();
    }
}

}  // namespace
