// Two runners started at once on the same configuration and state file.
#include <gtest/gtest.h>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/json_events.h"
#include "support/workspace.h"

using namespace tessivar::faults;
using tessivar::ConfigRecord;

TEST(ConcurrentRuns, TwoRunnersOnOneStateFileCorruptNothing) {
    const int rounds = quick_mode() ? 2 : 5;
    auto rng = seeded_rng();
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        InjectedFault fault;
        Workspace ws(ConfigRecord{{"copy_other_media", true}});
        for (int i = 0; i < 16; ++i) {
            write_random_file(
                ws.src() / ("d" + std::to_string(i % 3)) / ("IMG_" + std::to_string(i) + ".CR2"),
                30'000 + rng() % 10'000, rng());
            write_random_file(
                ws.src() / ("d" + std::to_string(i % 3)) / ("IMG_" + std::to_string(i) + ".jpg"),
                20'000 + rng() % 10'000, rng());
        }
        write_random_file(ws.src() / "clip.mov", 16 << 20, rng());

        const Environment env{{"FAKE_DNG_SLEEP_MS", std::to_string(rng() % 40)}};
        CliChild one(ws.root(), {"--json"}, env);
        CliChild two(ws.root(), {"--json"}, env);
        for (CliOutcome run : {one.wait(), two.wait()}) {
            EXPECT_EQ(run.signal, 0) << "a runner crashed\n" << run.err;
            // A file that the other runner holds locked past the wait may fail; nothing else.
            EXPECT_TRUE(run.exit_status == 0 || run.exit_status == 1) << run.out << run.err;
            EXPECT_TRUE(parse_json_output(run.out).all_valid);
        }
        EXPECT_TRUE(state_db_intact(ws.db()));
        const Findings after_both = check_done_rows_complete(ws);
        EXPECT_TRUE(after_both.ok()) << after_both.text();

        const CliOutcome third = run_cli(ws.root());
        EXPECT_EQ(third.exit_status, 0) << third.out << third.err;
        expect_everything_backed_up(ws, fault);
    }
}
