// Start-up steps that fill one-time tables.
#include <gtest/gtest.h>

#include "app/startup_steps.h"
#include "platform/clock/clock.h"
#include "script/math/mersenne_twister.h"

// Fixing the test clock at 123456 ms gives the start-up step a known seed.
TEST(StartupSteps, SeedsTheRandomGeneratorFromTheMillisecondClock) {
    UseTestClock(true);
    SetTestClock(123456);
    SeedRandomGeneratorsStep();
    // A generator seeded with that same value must give the same next five numbers.
    MersenneTwisterState expected;
    SeedMersenneTwister(expected, 123456);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GenRandInt32(), GenRandInt32(expected));
    UseTestClock(false);
}
