// Kill -9 of the runner at random moments of a job, then a normal run: nothing may be lost, no
// partial output may pass for a good one, and the killed run's temporary names must go.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>

#include <nlohmann/json.hpp>
#include <thread>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/process_table.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tessivar::faults;

namespace {

constexpr int CONVERTER_SLEEP_MS = 60;
const Environment SLOW_CONVERTER{{"FAKE_DNG_SLEEP_MS", std::to_string(CONVERTER_SLEEP_MS)}};

// Conversions, large copies and many small copies, so that a kill lands in each of them.
void write_trial_tree(const Workspace& ws, std::uint64_t seed) {
    write_random_file(ws.src() / "big" / "clip.mov", 24 << 20, seed + 1);
    write_random_file(ws.src() / "big" / "poster.jpg", 12 << 20, seed + 2);
    for (int i = 0; i < 12; ++i) {
        const std::string folder = i % 2 ? "2023" : "2024";
        write_random_file(ws.src() / folder / ("IMG_" + std::to_string(1000 + i) + ".CR2"),
                          150'000 + static_cast<std::size_t>(i) * 7'000, seed + 10 + i);
    }
    for (int i = 0; i < 24; ++i) {
        write_random_file(ws.src() / "small" / ("p" + std::to_string(i) + ".jpg"), 9'000 + i,
                          seed + 100 + i);
    }
}

const tessivar::ConfigRecord TRIAL_SETTINGS = {{"copy_other_media", true}};

std::chrono::milliseconds full_run_time(std::uint64_t seed) {
    Workspace ws(TRIAL_SETTINGS);
    write_trial_tree(ws, seed);
    const auto started = std::chrono::steady_clock::now();
    const CliOutcome run = run_cli(ws.root(), {}, SLOW_CONVERTER);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started);
}

// Waits until a temporary name with `prefix` shows in the destination: a copy or a conversion
// is under way right now.
bool wait_for_temporary(const fs::path& dest, const std::string& prefix,
                        std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& leftover : leftover_temporaries(dest)) {
            if (leftover.filename().string().rfind(prefix, 0) == 0) return true;
        }
        std::this_thread::sleep_for(200us);
    }
    return false;
}

}  // namespace

TEST(KillNine, EveryFileSurvivesKillsAtRandomMoments) {
    auto rng = seeded_rng();
    const int trials = quick_mode() ? 6 : 24;
    const auto whole = full_run_time(rng());
    std::cout << "[faults] an uninterrupted run takes " << whole.count() << " ms" << std::endl;
    int cut_conversions = 0, cut_copies = 0;

    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        InjectedFault fault;
        Workspace ws(TRIAL_SETTINGS);
        write_trial_tree(ws, rng());
        // One trial in three kills at a random moment, the others as soon as a copy or a
        // conversion is seen under way.
        const auto random_moment = std::chrono::milliseconds(
            std::uniform_int_distribution<long>(0, whole.count() * 11 / 10)(rng));
        const char* aim = trial % 3 == 1 ? ".tessivar-tmp-" : ".tessivar-stage-";
        std::string moment;
        {
            CliChild victim(ws.root(), {}, SLOW_CONVERTER);
            if (trial % 3 == 0) {
                std::this_thread::sleep_for(random_moment);
                moment = "after " + std::to_string(random_moment.count()) + " ms";
            } else {
                const bool seen = wait_for_temporary(ws.dest(), aim, whole * 2);
                moment = std::string(seen ? "at the first " : "without seeing ") + aim;
            }
            victim.kill_now(SIGKILL);
            victim.wait();
        }
        // What the kill interrupted, told by the temporary names it left.
        for (const auto& leftover : leftover_temporaries(ws.dest())) {
            const bool staging = leftover.filename().string().rfind(".tessivar-stage-", 0) == 0;
            (staging ? cut_conversions : cut_copies)++;
        }
        // What the killed run left must already keep the promise of its "done" rows.
        const Findings after_kill = check_done_rows_complete(ws);
        EXPECT_TRUE(after_kill.ok()) << "killed " << moment << "\n" << after_kill.text();
        if (fs::exists(ws.db())) {
            EXPECT_TRUE(state_db_intact(ws.db()));
        }
        // A converter started by the killed run may still be finishing its own file.
        std::this_thread::sleep_for(std::chrono::milliseconds(CONVERTER_SLEEP_MS + 300));

        const CliOutcome next = run_cli(ws.root(), {"--json"});
        EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
        EXPECT_EQ(next.out.find(".tessivar-"), std::string::npos)
            << "a temporary name was reported:\n"
            << next.out;
        const Findings final_state = check_everything_backed_up(ws);
        EXPECT_TRUE(final_state.ok()) << "killed " << moment << "\n" << final_state.text();
        fault.files_lost(final_state.lost);
    }
    std::cout << "[faults] the kills cut " << cut_conversions << " conversions and " << cut_copies
              << " copies short" << std::endl;
}

// A converter that dies half-way through its output: the half-written DNG must never stand in
// the destination or count as done, and the next run converts the file.
TEST(KillNine, ConverterCrashLeavesNoPartialOutput) {
    InjectedFault fault;
    Workspace ws;
    auto rng = seeded_rng();
    for (int i = 0; i < 4; ++i)
        write_random_file(ws.src() / ("IMG_" + std::to_string(i) + ".NEF"), 80'000, rng());

    const CliOutcome crashed = run_cli(ws.root(), {}, {{"FAKE_DNG_PARTIAL_CRASH", "1"}});
    EXPECT_EQ(crashed.exit_status, 1) << crashed.out << crashed.err;
    for (const auto& file : source_files(ws))
        EXPECT_FALSE(fs::exists(target_of(ws, file))) << target_of(ws, file);
    EXPECT_TRUE(leftover_temporaries(ws.dest()).empty());
    EXPECT_TRUE(check_done_rows_complete(ws).ok());

    const CliOutcome next = run_cli(ws.root());
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    expect_everything_backed_up(ws, fault);
}

// The converters of a killed runner are not its threads: they may still be writing into their
// staging folders while the next run starts and clears those folders away.
TEST(KillNine, ConvertersOutlivingTheirRunnerLeaveNothingBehind) {
    Workspace ws;
    auto rng = seeded_rng();
    for (int i = 0; i < 8; ++i)
        write_random_file(ws.src() / ("IMG_" + std::to_string(i) + ".CR2"), 60'000, rng());
    InjectedFault fault;
    {
        CliChild victim(ws.root(), {}, {{"FAKE_DNG_SLEEP_MS", "700"}});
        ASSERT_TRUE(victim.wait_for_output("File trovati", 10s));
        std::this_thread::sleep_for(200ms);
        victim.kill_now(SIGKILL);
        victim.wait();
    }
    const CliOutcome next = run_cli(ws.root(), {"--json"});
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    // Let the orphans finish whatever they still do, then look.
    std::this_thread::sleep_for(1500ms);
    expect_everything_backed_up(ws, fault);
}

// A converter that hangs dies with its runner, even one killed by SIGKILL, which cannot end it
// itself; the next run converts its file.
TEST(KillNine, HungConvertersDieWithTheirRunner) {
    Workspace ws;
    auto rng = seeded_rng();
    for (int i = 0; i < 3; ++i)
        write_random_file(ws.src() / ("IMG_" + std::to_string(i) + ".CR2"), 60'000, rng());
    const tessivar::testing::ProcessSweep sweep(ws.src().string());
    InjectedFault fault;
    {
        CliChild victim(ws.root(), {}, {{"FAKE_DNG_HANG", "1"}});
        ASSERT_TRUE(tessivar::testing::wait_for_processes_with_argument(ws.src().string(), 3, 10s));
        victim.kill_now(SIGKILL);
        victim.wait();
    }
    EXPECT_TRUE(tessivar::testing::processes_left_with_argument(ws.src().string(), 2s).empty());

    const CliOutcome next = run_cli(ws.root());
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    expect_everything_backed_up(ws, fault);
}

// A runner killed while --resume rewrites the configuration: the file is the old one or the new
// one, never a part of either.
TEST(KillNine, ConfigurationIsWholeAfterKillsDuringItsRewrite) {
    auto rng = seeded_rng();
    const int trials = quick_mode() ? 5 : 20;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        InjectedFault fault;
        Workspace ws(tessivar::ConfigRecord{{"paused_job", true}});
        const auto kill_after =
            std::chrono::microseconds(std::uniform_int_distribution<long>(0, 15'000)(rng));
        {
            CliChild victim(ws.root(), {"--resume"});
            std::this_thread::sleep_for(kill_after);
            victim.kill_now(SIGKILL);
            victim.wait();
        }
        const std::string text = tessivar::testing::read_file(ws.config_file());
        const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << "killed after " << kill_after.count() << " us:\n"
                                        << text;
    }
}
