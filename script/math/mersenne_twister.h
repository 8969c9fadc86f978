// The engine's random integers: MT19937, seeded once at start-up from the millisecond clock. Only
// the math command draws from it.
#pragma once
#include <array>
#include <cstdint>

constexpr int kMersenneWords = 624;

struct MersenneTwisterState {
    std::array<uint32_t, kMersenneWords> words{};
    // The next word to temper; kMersenneWords or more means a new block is due. Above kMersenneWords
    // the state was never seeded, and the first draw seeds it with the reference seed 5489.
    uint32_t index = kMersenneWords + 1;
};

extern MersenneTwisterState g_MersenneTwister;

// The reference initialisation: word 0 = seed, word i = 1812433253 * (w[i-1] ^ (w[i-1] >> 30)) + i.
void SeedMersenneTwister(MersenneTwisterState& state, uint32_t seed);
inline void SeedMersenneTwister(uint32_t seed) { SeedMersenneTwister(g_MersenneTwister, seed); }

// The next tempered 32-bit number; a whole block of 624 words is regenerated when it runs out.
uint32_t GenRandInt32(MersenneTwisterState& state);
inline uint32_t GenRandInt32() { return GenRandInt32(g_MersenneTwister); }

// lo + (r mod (hi - lo + 1)) with lo <= hi, the span taken in 64-bit unsigned arithmetic so that
// the full int64 range (a span of 2^64, which wraps to 0) gives lo + r. Ranges wider than 2^32 values
// thus only reach lo + 4294967295, as the command has always done.
int64_t RandomInRange(int64_t lo, int64_t hi, uint32_t r);
