#include "platform/Random.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <random>

namespace {
// xoshiro256**: the scheduler's lottery draws once per run, hundreds of thousands of times a
// second, and this costs a fraction of what a Mersenne twister does; its quality is ample
// for draws and identifiers.
class Generator {
public:
    using result_type = uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    explicit Generator(uint64_t seed) { Seed(seed); }

    // The state from splitmix64, so that any seed, 0 included, gives a good start.
    void Seed(uint64_t seed) {
        for (uint64_t& word : state_) {
            seed += 0x9E3779B97F4A7C15ull;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    result_type operator()() {
        const uint64_t result = Rotate(state_[1] * 5, 7) * 9;
        const uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = Rotate(state_[3], 45);
        return result;
    }

private:
    static uint64_t Rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    uint64_t state_[4];
};

uint64_t ClockSeed() {
    return uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
}

// Seeded when first used, so that a call during static initialisation finds it ready.
Generator& TheGenerator() {
    static Generator generator(ClockSeed());
    return generator;
}
} // namespace

namespace Random {
void Seed(uint64_t seed) {
    TheGenerator().Seed(seed);
}

void SeedFromClock() {
    TheGenerator().Seed(ClockSeed());
}

uint32_t Below(uint32_t n) {
    if (n == 0) return 0;
    Generator& generator = TheGenerator();
    // Multiply and keep the high half; the few low halves that would favour some results
    // are drawn again, so every result has the same chance.
    uint64_t product = uint64_t(uint32_t(generator() >> 32)) * n;
    if (uint32_t(product) < n) {
        const uint32_t threshold = uint32_t(-n) % n;
        while (uint32_t(product) < threshold)
            product = uint64_t(uint32_t(generator() >> 32)) * n;
    }
    return uint32_t(product >> 32);
}

double Unit() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(TheGenerator());
}
} // namespace Random
