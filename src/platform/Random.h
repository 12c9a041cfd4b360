#pragma once
// The one program-wide random generator: seeded from the clock at start, tests seed it.
#include <cstdint>

namespace Random {
void Seed(uint64_t seed);
void SeedFromClock();
// Uniform integer from 0 to n-1; 0 when n is 0.
uint32_t Below(uint32_t n);
// Uniform in [0, 1).
double Unit();
} // namespace Random
