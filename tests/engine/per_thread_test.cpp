// Values kept per thread without thread_local: each thread's own, destroyed when it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/util/per_thread.h"

using tessivar::PerThread;

namespace {

// The values of a PerThread live as long as their thread: each thread has its own, and each is
// destroyed when its thread ends, also a thread of a pool that ends with its job.
TEST(PerThread, EachThreadHasItsOwnValueDestroyedWhenTheThreadEnds) {
    static std::atomic<int> alive{0};
    struct Counted {
        Counted() { ++alive; }
        ~Counted() { --alive; }
        std::string text = std::string(200, 'x');
    };
    static PerThread<Counted> values;
    std::vector<std::thread> threads;
    std::atomic<int> distinct{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            Counted& mine = values.get();
            if (&values.get() == &mine) ++distinct;
            mine.text += std::to_string(i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(distinct.load(), 8);
    EXPECT_EQ(alive.load(), 0);
}

}  // namespace
