#include "platform/Random.h"

#include <chrono>
#include <random>

namespace {
std::mt19937_64& Generator() {
    static std::mt19937_64 generator(
        uint64_t(std::chrono::system_clock::now().time_since_epoch().count()));
    return generator;
}
} // namespace

namespace Random {
void Seed(uint64_t seed) {
    Generator().seed(seed);
}

void SeedFromClock() {
    Generator().seed(uint64_t(std::chrono::system_clock::now().time_since_epoch().count()));
}

uint32_t Below(uint32_t n) {
    if (n == 0) return 0;
    return uint32_t(std::uniform_int_distribution<uint64_t>(0, n - 1)(Generator()));
}

double Unit() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(Generator());
}
} // namespace Random
