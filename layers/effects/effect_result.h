// What the picture operations (filters, scaling, rotation) share: the result block with its size
// and memory reports, and the random numbers of the scatter filter.
#pragma once
#include <cstdint>

#include "core/base/picture_block.h"

// A zeroed block for a width x height result. A side above 8192 shows the size message and reports
// 100010, a failed allocation reports 104030, both with the quit flag; null after either report.
PixelBlock AllocEffectResult(int64_t width, int64_t height);

// The operations' random numbers: 0..32767, from a generator that start-up seeds once (and tests
// seed to repeat a result).
void SeedEffectRandom(uint32_t seed);
int NextEffectRandom();
