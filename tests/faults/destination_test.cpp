// Destinations that overlap the source.
#include <gtest/gtest.h>

#include <map>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/json_events.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace tessivar::faults;
using tessivar::ConfigRecord;
using tessivar::testing::read_file;

namespace {

// One picture and one raw file at the top and the same pair one folder down, so a job has to copy,
// convert and descend. The walk test counts on these being exactly four files.
void write_tree(const Workspace& ws) {
    auto rng = seeded_rng();
    write_random_file(ws.src() / "a.jpg", 10'000, rng());
    write_random_file(ws.src() / "b.CR2", 10'000, rng());
    write_random_file(ws.src() / "2024" / "c.jpg", 10'000, rng());
    write_random_file(ws.src() / "2024" / "d.NEF", 10'000, rng());
}

// Keeps the full bytes of each file, so a later comparison also catches a change that leaves the
// size as it was.
std::map<fs::path, std::string> contents_of(const std::vector<fs::path>& files) {
    std::map<fs::path, std::string> contents;
    for (const auto& file : files)
        contents[file] = read_file(file);
    return contents;
}

}  // namespace

TEST(Destination, InsideTheSourceIsLeftOutOfTheWalk) {
    InjectedFault fault;
    Workspace ws;
    ws.set({{"dest", (ws.src() / "backup").string()}});
    write_tree(ws);

    // The second run is the telling one: by then src/backup holds the first run's outputs, and a
    // walk that entered it would list more than the four source files.
    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        const CliOutcome run = run_cli(ws.root(), {"--json"});
        const JsonReport report = parse_json_output(run.out);
        EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
        EXPECT_EQ(report.results.size(), 4u) << run.out;
        for (const auto& result : report.results) {
            EXPECT_EQ(result.src.find(ws.dest().string()), std::string::npos) << result.src;
            // A repeated run still reports each file, but as a skip, so the count of four holds
            // for both runs.
            if (run_number == 2) {
                EXPECT_EQ(result.note, "already processed") << result.src;
            }
        }
    }
    expect_everything_backed_up(ws, fault);
}

// The destination is the source itself, or a folder that holds it: the job is refused before it
// writes anything.
TEST(Destination, OverlappingTheSourceIsRefusedAndNeverHarmsASourceFile) {
    for (const bool above : {false, true}) {
        SCOPED_TRACE(above ? "destination above the source" : "destination equal to the source");
        InjectedFault fault;
        Workspace ws(ConfigRecord{{"copy_dng", true}});
        ws.set({{"dest", above ? ws.src().parent_path().string() : ws.src().string()}});
        write_tree(ws);
        // Taken after write_tree and before the run, so it holds the sources as the job finds
        // them.
        const auto before = contents_of(source_files(ws));

        const CliOutcome run = run_cli(ws.root(), {"--json"});
        const JsonReport report = parse_json_output(run.out);
        EXPECT_EQ(run.exit_status, 2) << run.out << run.err;
        EXPECT_TRUE(report.all_valid);
        EXPECT_TRUE(report.results.empty()) << run.out;
        EXPECT_NE(run.out.find("Errore: destinazione non valida"), std::string::npos) << run.out;
        // Counted beside the EXPECT above because the fault tally needs the number of damaged
        // files, which a failed expectation does not give.
        std::size_t damaged = 0;
        for (const auto& [file, content] : before) {
            EXPECT_EQ(read_file(file), content) << "a source file changed: " << file;
            damaged += read_file(file) == content ? 0 : 1;
        }
        EXPECT_TRUE(leftover_temporaries(ws.src()).empty());
        fault.files_lost(damaged);
    }
}
