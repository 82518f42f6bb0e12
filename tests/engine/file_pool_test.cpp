// The worker pool: a task's last steps run beside the worker's next task, one task's steps at a
// time, and every result reaches the collector, a failure included.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/job/file_pool.h"

using namespace tessivar;
using namespace std::chrono_literals;

namespace {

// Only the name varies, since the tests tell results apart by it alone.
FileResult result_named(const std::string& name) {
    return FileResult{name, ".", FileOutcome::Converted, "", 0.0};
}

// Every completion by its index: its result's name, or "failed: " and the failure's text.
std::map<std::size_t, std::string> collect(FilePool& pool) {
    // Keyed by index because tasks may complete in another order than they started.
    std::map<std::size_t, std::string> seen;
    // Blocks for the next completion; an empty answer means that none will follow, which ends the
    // loop.
    while (auto done = pool.next_completed()) {
        if (!done->failure) {
            seen[done->index] = done->result.src;
            continue;
        }
        try {
            // An exception_ptr cannot be read directly, so it is thrown again to get at its text.
            std::rethrow_exception(done->failure);
        } catch (const std::exception& failure) {
            seen[done->index] = std::string("failed: ") + failure.what();
        }
    }
    return seen;
}

TEST(FilePool, ATasksLastStepsRunWhileItsWorkerTakesTheNextTask) {
    std::promise<void> second_started;
    std::atomic<bool> overlapped{false};
    const std::atomic<bool> stop{false};
    // One worker and two tasks: the first task's steps can only see the second start if they run
    // off the worker.
    FilePool pool(1, 2, stop, [&](std::size_t index) -> FileTurn {
        if (index == 1) {
            second_started.set_value();
            return result_named("second");
        }
        // A promise gives out its future only once, which holds here because just the task with
        // index 0 gets this far.
        return FileTurn([&, started = second_started.get_future().share()] {
            // The limit turns a pool that runs the steps on its worker into a failed check instead
            // of a test that hangs.
            overlapped = started.wait_for(10s) == std::future_status::ready;
            return result_named("first");
        });
    });

    const auto seen = collect(pool);
    EXPECT_TRUE(overlapped) << "the worker waited for the first task's steps";
    EXPECT_EQ(seen, (std::map<std::size_t, std::string>{{0, "first"}, {1, "second"}}));
}

TEST(FilePool, AWorkerHoldsOneTasksStepsAtATime) {
    std::promise<void> release_first;
    std::shared_future<void> released = release_first.get_future().share();
    std::atomic<bool> first_steps_done{false};
    std::atomic<bool> third_started_too_early{false};
    std::promise<void> second_started;
    const std::atomic<bool> stop{false};
    FilePool pool(1, 3, stop, [&](std::size_t index) -> FileTurn {
        if (index == 2) {
            // Read at the moment the third task starts, which is allowed only after the first
            // task's steps have ended.
            third_started_too_early = !first_steps_done;
            return result_named("third");
        }
        if (index == 1) second_started.set_value();
        // index is captured by value because the steps run after this call has returned.
        return FileTurn([&, index] {
            if (index == 0) {
                released.wait_for(10s);
                first_steps_done = true;
            }
            return result_named(index == 0 ? "first" : "second");
        });
    });
    // The pause below counts only once the second task is running, when the worker has nothing
    // left but to wait or wrongly go on.
    second_started.get_future().wait();
    // Time enough for a pool that piles up steps to start the third task.
    std::this_thread::sleep_for(100ms);
    // Must come before collect, or the first steps would sit out their 10 seconds.
    release_first.set_value();

    EXPECT_EQ(collect(pool).size(), 3U);
    EXPECT_FALSE(third_started_too_early) << "the worker went on while two tasks' steps waited";
}

TEST(FilePool, FailuresInATaskOrItsStepsReachTheCollectorAndStopLetsStepsFinish) {
    std::atomic<bool> stop{false};
    FilePool pool(1, 5, stop, [&](std::size_t index) -> FileTurn {
        if (index == 0) throw std::runtime_error("task failed");
        if (index == 1) {
            // The return type is spelled out because a lambda that only throws would be deduced to
            // return void.
            return FileTurn([]() -> FileResult { throw std::runtime_error("steps failed"); });
        }
        // Set while the only worker is inside the third task, so tasks 3 and 4 cannot have begun.
        stop = true;
        return FileTurn([] { return result_named("finished after the stop"); });
    });

    // Five tasks were offered but three results are expected: the stop prevents new tasks, while
    // steps already handed over still finish and report.
    EXPECT_EQ(collect(pool), (std::map<std::size_t, std::string>{
                                 {0, "failed: task failed"},
                                 {1, "failed: steps failed"},
                                 {2, "finished after the stop"},
                             }));
}

}  // namespace
