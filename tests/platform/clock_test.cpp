/*
 * Tests the clock in both modes: with the test clock on, TimeMs, SleepMs and GetLocalTime read the
 * state set by SetTestClock, AdvanceTestClock and SetTestLocalTime, and a sleep advances that
 * clock instead of waiting; with it off, they follow the system.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/clock/clock.h"

namespace {
// Turns the test clock on before each test and off after it, so later tests see the real clock.
class TestClockOn : public ::testing::Test {
protected:
    void SetUp() override { UseTestClock(true); }
    void TearDown() override { UseTestClock(false); }
};
}  // namespace

TEST_F(TestClockOn, SetAdvanceAndSleepMoveTimeAndWrap) {
    SetTestClock(0xFFFFFFF0u);
    EXPECT_EQ(TimeMs(), 0xFFFFFFF0u);
    // 0xFFFFFFF0 plus 0x20 is 0x100000010, of which only the low 32 bits, 0x10, remain.
    AdvanceTestClock(0x20);
    EXPECT_EQ(TimeMs(), 0x10u);  // wrapped like a 32-bit millisecond counter
    SetTestClock(1000);
    // A loop paced at 16 ms for 60 frames runs at once and moves the clock by exactly 960 ms.
    for (int frame = 0; frame < 60; ++frame) SleepMs(16);
    EXPECT_EQ(TimeMs(), 1960u);
}

TEST_F(TestClockOn, LocalTimeIsTheSetOne) {
    LocalTime set{2024, 2, 29, 23, 59, 58, 999, 4};
    SetTestLocalTime(set);
    LocalTime got = GetLocalTime();
    EXPECT_EQ(std::tie(got.year, got.month, got.day, got.hour, got.minute, got.second, got.millisecond, got.weekday),
              std::tie(set.year, set.month, set.day, set.hour, set.minute, set.second, set.millisecond, set.weekday));
}

TEST_F(TestClockOn, AdvancesFromManyThreadsAddUp) {
    SetTestClock(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) {
                AdvanceTestClock(1);
                SleepMs(2);
            }
        });
    for (auto& th : threads) th.join();
    // Each of the 4000 iterations adds 1 ms by hand and 2 ms by sleeping, so no advance may be
    // lost across threads: 4 × 1000 × 3 = 12000.
    EXPECT_EQ(TimeMs(), 4u * 1000u * 3u);
}

TEST(RealClock, SleepWaitsAndLocalTimeMatchesTheSystem) {
    UseTestClock(false);
    uint32_t before = TimeMs();
    SleepMs(20);
    // The cast keeps the difference modulo 2^32, so it stays right if the counter wraps during the
    // sleep.
    EXPECT_GE(static_cast<uint32_t>(TimeMs() - before), 20u);

    time_t now = time(nullptr);
    tm want{};
    localtime_r(&now, &want);
    LocalTime got = GetLocalTime();
    // Same day unless midnight passed in between; the weekday always agrees with the date.
    if (got.day == want.tm_mday) {
        EXPECT_EQ(got.year, want.tm_year + 1900);
        EXPECT_EQ(got.month, want.tm_mon + 1);
        EXPECT_EQ(got.weekday, want.tm_wday);
    }
    EXPECT_GE(got.millisecond, 0);
    EXPECT_LE(got.millisecond, 999);
}
