// Runners started on one configuration and state file: the first holds the state file for its
// whole job, the others refuse at once and change nothing; once it has ended, or been killed, the
// next run completes the backup.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tessivar::faults;
using tessivar::ConfigRecord;

namespace {

constexpr int RAW_FILES = 30;

std::size_t lines_containing(const std::string& out, const std::string& part) {
    std::size_t count = 0;
    for (const std::string& line : lines_of(out))
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

}  // namespace

TEST(ConcurrentRuns, ASecondRunnerOnOneStateFileRefusesAndTheNextCompletes) {
    struct Case {
        const char* name;
        bool kill_first;
    };
    const Case cases[] = {{"the first runs to its end", false}, {"the first is killed", true}};
    auto rng = seeded_rng();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InjectedFault fault;
        Workspace ws(ConfigRecord{{"workers", 1}});
        for (int i = 0; i < RAW_FILES; ++i) {
            write_random_file(
                ws.src() / ("d" + std::to_string(i % 3)) / ("IMG_" + std::to_string(i) + ".CR2"),
                20'000 + rng() % 10'000, rng());
        }
        const Environment slow{{"FAKE_DNG_SLEEP_MS", "60"}};
        CliChild first(ws.root(), {}, slow);
        ASSERT_TRUE(first.wait_for_output("CONVERTED: ", 20s)) << first.out_so_far();

        const CliOutcome second = run_cli(ws.root(), {}, slow);
        EXPECT_EQ(second.exit_status, 2) << second.out << second.err;
        EXPECT_NE(second.out.find("è già in uso: un backup avviato il "), std::string::npos)
            << second.out;
        EXPECT_NE(
            second.out.find(" da tessivar-cli (processo " + std::to_string(first.pid()) + ")"),
            std::string::npos)
            << second.out;
        EXPECT_NE(second.out.find("STATUS: Errore: file di stato in uso"), std::string::npos)
            << second.out;
        EXPECT_EQ(lines_containing(second.out, "CONVERTED: "), 0u) << second.out;

        if (c.kill_first) {
            first.kill_now(SIGKILL);
            first.wait();
            // The converter the killed run started may still be finishing its file.
            std::this_thread::sleep_for(400ms);
        } else {
            // Every file converted once, by the first runner alone.
            const CliOutcome done = first.wait();
            EXPECT_EQ(done.exit_status, 0) << done.out << done.err;
            EXPECT_EQ(lines_containing(done.out, "CONVERTED: "),
                      static_cast<std::size_t>(RAW_FILES))
                << done.out;
        }
        EXPECT_TRUE(state_db_intact(ws.db()));

        const CliOutcome next = run_cli(ws.root());
        EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
        if (!c.kill_first) {
            EXPECT_EQ(lines_containing(next.out, "already processed"),
                      static_cast<std::size_t>(RAW_FILES))
                << next.out;
        }
        expect_everything_backed_up(ws, fault);
    }
}
