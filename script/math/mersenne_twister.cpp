#include "script/math/mersenne_twister.h"

MersenneTwisterState g_MersenneTwister;

namespace {
constexpr int kShift = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpperBit = 0x80000000u;
constexpr uint32_t kLowerBits = 0x7FFFFFFFu;
constexpr uint32_t kReferenceSeed = 5489;

inline uint32_t Twist(uint32_t upper, uint32_t lower, uint32_t shifted) {
    const uint32_t y = (upper & kUpperBit) | (lower & kLowerBits);
    return shifted ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
}

// Split in three runs so that no index needs a modulo.
void Regenerate(std::array<uint32_t, kMersenneWords>& w) {
    int i = 0;
    for (; i < kMersenneWords - kShift; ++i) w[i] = Twist(w[i], w[i + 1], w[i + kShift]);
    for (; i < kMersenneWords - 1; ++i) w[i] = Twist(w[i], w[i + 1], w[i + kShift - kMersenneWords]);
    w[kMersenneWords - 1] = Twist(w[kMersenneWords - 1], w[0], w[kShift - 1]);
}
}  // namespace

void SeedMersenneTwister(MersenneTwisterState& state, uint32_t seed) {
    state.words[0] = seed;
    for (uint32_t i = 1; i < static_cast<uint32_t>(kMersenneWords); ++i) {
        const uint32_t prev = state.words[i - 1];
        state.words[i] = 1812433253u * (prev ^ (prev >> 30)) + i;
    }
    state.index = kMersenneWords;
}

uint32_t GenRandInt32(MersenneTwisterState& state) {
    if (state.index >= static_cast<uint32_t>(kMersenneWords)) {
        if (state.index > static_cast<uint32_t>(kMersenneWords)) SeedMersenneTwister(state, kReferenceSeed);
        Regenerate(state.words);
        state.index = 0;
    }
    uint32_t y = state.words[state.index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

int64_t RandomInRange(int64_t lo, int64_t hi, uint32_t r) {
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1u;
    // r is below 2^32, so a wider span (or the full range, whose span wraps to 0) leaves it whole and
    // a narrower one needs only a 32-bit remainder.
    const uint64_t offset = span - 1 < 0xFFFFFFFFu ? r % static_cast<uint32_t>(span) : r;
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
}
