/*
 * Keeps the tally of injected faults for one test program. An InjectedFault notes the state of the
 * running test when it is created and, in its destructor, judges whether the test got worse, then
 * passes the verdict to tally_fault(), which updates the global counters. A gtest environment
 * prints these after the last test and appends them to the tally file. The random seed lives here
 * too, so that a run can be repeated.
 */
#include "fault_tally.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#ifndef FAULTS_TALLY_FILE
#define FAULTS_TALLY_FILE ""
#endif

namespace tessivar::faults {

namespace {

std::atomic<std::size_t> g_injected{0};
std::atomic<std::size_t> g_survived{0};
std::atomic<std::size_t> g_lost{0};

std::string summary_line(std::size_t injected, std::size_t survived, std::size_t lost) {
    return std::to_string(injected) + " faults injected, " + std::to_string(survived) +
           " survived, " + std::to_string(lost) + " files lost";
}

// Prints the program's tally after its last test and adds it, as one appended line, to the
// file from which the suite's closing test sums the whole suite.
class TallyEnvironment : public ::testing::Environment {
public:
    // Asks for the seed early, so it is printed even if no test draws random numbers or one
    // crashes.
    void SetUp() override { suite_seed(); }
    void TearDown() override {
        const std::size_t injected = g_injected, survived = g_survived, lost = g_lost;
        std::cout << summary_line(injected, survived, lost) << std::endl;
        const std::string tally_file = FAULTS_TALLY_FILE;
        if (tally_file.empty()) return;
        // O_APPEND puts each program's line at the current end of the file, so programs sharing it
        // do not overwrite one another.
        const int fd = ::open(tally_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
        const std::string line = std::to_string(injected) + " " + std::to_string(survived) + " " +
                                 std::to_string(lost) + "\n";
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
};

// Registered during static initialization, before the tests run; gtest takes ownership of the
// object.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new TallyEnvironment);

}  // namespace

// A fault that lost files never counts as survived: tally_fault(true, 2) adds 1 injected, 2 lost
// and 0 survived.
void tally_fault(bool survived, std::size_t files_lost) {
    ++g_injected;
    g_lost += files_lost;
    if (survived && files_lost == 0) ++g_survived;
}

namespace {

const ::testing::TestResult* current_result() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? info->result() : nullptr;
}

}  // namespace

InjectedFault::InjectedFault() {
    const auto* result = current_result();
    // Marks where this fault's results begin: with 3 parts already recorded, the destructor looks
    // from index 3 on, so earlier failures are not held against it.
    first_part_ = result ? result->total_part_count() : 0;
}

InjectedFault::~InjectedFault() {
    // An exception on its way out of the test is a failure gtest has not recorded yet.
    bool survived = std::uncaught_exceptions() == 0;
    if (const auto* result = current_result()) {
        for (int i = first_part_; i < result->total_part_count(); ++i)
            survived = survived && !result->GetTestPartResult(i).failed();
    }
    tally_fault(survived, lost_);
}

std::uint64_t suite_seed() {
    static const std::uint64_t seed = [] {
        std::uint64_t value = 0;
        if (const char* text = std::getenv("TESSIVAR_FAULTS_SEED"); text && *text) {
            value = std::strtoull(text, nullptr, 10);
        } else {
            value =
                (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
        }
        std::cout << "[faults] seed " << value << " (TESSIVAR_FAULTS_SEED=" << value
                  << " repeats this run)" << std::endl;
        return value;
    }();
    return seed;
}

std::mt19937_64 seeded_rng() {
    std::string name;
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(info->test_suite_name()) + "." + info->name();
    // Mixing in the name gives each test its own sequence, whichever other tests run. A second
    // call in the same test starts the same sequence again.
    return std::mt19937_64(suite_seed() ^ std::hash<std::string>{}(name));
}

bool quick_mode() {
    const char* text = std::getenv("TESSIVAR_FAULTS_QUICK");
    return text != nullptr && std::string(text) == "1";
}

}  // namespace tessivar::faults
