#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace tessivar::faults {

// Counts one injected fault. Every test program prints its own tally at its end and adds it to
// the suite's tally file.
void tally_fault(bool survived, std::size_t files_lost);

// Counts one injected fault when it goes out of scope, also when an assertion ends the test
// early. It survived when nothing was lost and no check failed while it was in scope.
class InjectedFault {
public:
    InjectedFault();
    ~InjectedFault();
    InjectedFault(const InjectedFault&) = delete;
    InjectedFault& operator=(const InjectedFault&) = delete;
    void files_lost(std::size_t count) { lost_ = count; }

private:
    int first_part_;
    std::size_t lost_ = 0;
};

// The suite's seed: TESSIVAR_FAULTS_SEED when set, otherwise a fresh one. Printed once.
std::uint64_t suite_seed();
// A generator for one test, derived from the suite's seed and the test's name.
std::mt19937_64 seeded_rng();

// TESSIVAR_FAULTS_QUICK=1 cuts the trial counts.
bool quick_mode();

}  // namespace tessivar::faults
