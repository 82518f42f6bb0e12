#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace tessivar::faults {

// Counts one injected fault: it survived when nothing was lost and the test has no failure so
// far. Every test program prints its own tally at its end and adds it to the suite's tally file.
void tally_fault(std::size_t files_lost = 0);

// The suite's seed: TESSIVAR_FAULTS_SEED when set, otherwise a fresh one. Printed once.
std::uint64_t suite_seed();
// A generator for one test, derived from the suite's seed and the test's name.
std::mt19937_64 seeded_rng();

// TESSIVAR_FAULTS_QUICK=1 cuts the trial counts.
bool quick_mode();

}  // namespace tessivar::faults
