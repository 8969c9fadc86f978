// Frame pacing on the test clock: WaitFrame sleeps by advancing it, so each period can be read off.
#include <gtest/gtest.h>

#include <vector>

#include "app/frame_loop.h"
#include "platform/clock/clock.h"

namespace {

constexpr uint64_t kPeriod60 = 65536000 / 60;  // 1/65536 ms

// Milliseconds of period k (0-based) when every period's fraction carries into the next one.
uint32_t ExpectedPeriodMs(uint64_t fraction, int k) {
    return static_cast<uint32_t>(((k + 1) * fraction >> 16) - (k * fraction >> 16));
}

class FramePacingTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestClock(true);
        SetTestClock(1000);
        ResetFramePacing();
        // The first frame after start-up starts the schedule: the reference is far behind.
        WaitFrame();
    }
    void TearDown() override { UseTestClock(false); }

    // Runs one idle frame and returns how long it slept.
    uint32_t IdleFrame(int* skip = nullptr) {
        uint32_t before = TimeMs();
        int s = WaitFrame();
        if (skip) *skip = s;
        return TimeMs() - before;
    }
};

TEST_F(FramePacingTest, SixtyFramesPerSecondAlternatesSixteenAndSeventeen) {
    std::vector<uint32_t> periods;
    for (int k = 0; k < 60; ++k) periods.push_back(IdleFrame());
    // The first frame above consumed period 0 of the accumulator; these are periods 1..60.
    for (int k = 0; k < 60; ++k) EXPECT_EQ(periods[k], ExpectedPeriodMs(kPeriod60, k + 1)) << "frame " << k;
    EXPECT_EQ((std::vector<uint32_t>(periods.begin(), periods.begin() + 8)),
              (std::vector<uint32_t>{17, 16, 17, 17, 16, 17, 17, 16}));
}

TEST(FramePacingSum, FirstSixtyPeriodsAddUpTo999Ms) {
    UseTestClock(true);
    SetTestClock(0);
    ResetFramePacing();  // reference 0 = now: the first frame sleeps a whole period
    uint32_t start = TimeMs();
    std::vector<uint32_t> periods;
    for (int k = 0; k < 60; ++k) {
        uint32_t before = TimeMs();
        WaitFrame();
        periods.push_back(TimeMs() - before);
    }
    EXPECT_EQ(TimeMs() - start, 999u);
    EXPECT_EQ((std::vector<uint32_t>(periods.begin(), periods.begin() + 9)),
              (std::vector<uint32_t>{16, 17, 16, 17, 17, 16, 17, 17, 16}));
    UseTestClock(false);
}

TEST_F(FramePacingTest, LatenessOfThreePeriodsSkipsDrawingOnlyWhenSkippingIsOn) {
    struct Case {
        uint32_t workMs;
        bool skipping;
        int expectSkip;
    };
    // At 60 fps the periods are 16 or 17 ms: 3 periods are 48 to 51 ms of lateness.
    const Case cases[] = {
        {100, true, 1},   // 100 ms of work: about 83 ms late
        {100, false, 0},  // the same with frame skipping off
        {40, true, 0},    // late, but less than three periods
        {10, true, 0},    // on time
    };
    for (const Case& c : cases) {
        g_FramePacing.frameSkip = c.skipping;
        // Back on schedule: a stall is forgotten, then one frame on time.
        AdvanceTestClock(300);
        IdleFrame();
        IdleFrame();
        const uint32_t periodMs = PeekNextPeriodMs();
        AdvanceTestClock(c.workMs);
        int skip = -1;
        IdleFrame(&skip);
        EXPECT_EQ(skip, c.expectSkip) << c.workMs << " ms of work, skipping " << c.skipping;
        if (c.workMs >= periodMs) {
            // A late frame does not sleep; the schedule moves so that the next frames catch up.
            const uint32_t lateness = c.workMs - periodMs;
            EXPECT_EQ(g_FramePacing.referenceMs, TimeMs() - lateness);
        }
    }
}

TEST_F(FramePacingTest, StallOfThreeHundredMillisecondsIsForgotten) {
    IdleFrame();
    AdvanceTestClock(300);
    int skip = -1;
    EXPECT_EQ(IdleFrame(&skip), 0u);
    EXPECT_EQ(skip, 0);
    // The schedule restarts from now: the next idle frame sleeps a whole period.
    EXPECT_EQ(g_FramePacing.referenceMs, TimeMs());
    const uint32_t next = PeekNextPeriodMs();
    EXPECT_EQ(IdleFrame(&skip), next);
    EXPECT_EQ(skip, 0);
}

TEST_F(FramePacingTest, NewRateTakesEffectAtTheNextFrameAndRestartsTheCounters) {
    for (int i = 0; i < 10; ++i) IdleFrame();
    const uint32_t pacedBefore = g_FramePacing.pacedThisSecond;
    ASSERT_EQ(SetFrameRate(30), 0);
    EXPECT_EQ(g_FramePacing.pacedThisSecond, 0u);
    EXPECT_EQ(g_FramePacing.pacedLastSecond, pacedBefore);
    EXPECT_EQ(g_FramePacing.countingStartMs, TimeMs());
    uint32_t sum = 0;
    for (int i = 0; i < 30; ++i) {
        uint32_t ms = IdleFrame();
        EXPECT_TRUE(ms == 33 || ms == 34) << ms;
        sum += ms;
    }
    EXPECT_GE(sum, 999u);
    EXPECT_LE(sum, 1001u);
}

TEST_F(FramePacingTest, RateOfZeroOrLessIsRefusedAndTheOldRateKept) {
    ASSERT_EQ(SetFrameRate(50), 0);
    EXPECT_EQ(SetFrameRate(0), -1);
    EXPECT_EQ(SetFrameRate(-30), -1);
    EXPECT_EQ(g_FramePacing.frameRate, 50);
    EXPECT_EQ(IdleFrame(), 20u);  // 20 ms periods go on

    CmdSetFrameRate(int64_t{0}, std::nullopt);
    CmdSetFrameRate(int64_t{1} << 40, std::nullopt);
    EXPECT_EQ(g_FramePacing.frameRate, 50);
    CmdSetFrameRate(int64_t{25}, std::nullopt);
    EXPECT_EQ(g_FramePacing.frameRate, 25);
}

TEST_F(FramePacingTest, FrameSkipSwitchUsesTheLowestBit) {
    const struct {
        int64_t value;
        bool on;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {-1, true}, {-2, false}};
    for (const auto& c : cases) {
        CmdSetFrameRate(std::nullopt, c.value);
        EXPECT_EQ(g_FramePacing.frameSkip, c.on) << c.value;
    }
    EXPECT_EQ(g_FramePacing.frameRate, kDefaultFrameRate);
}

TEST_F(FramePacingTest, PacedFramesAreCountedPerSecond) {
    // Run into a fresh second, then count a whole one.
    while (TimeMs() % 1000 > 20) IdleFrame();
    const uint32_t second = TimeMs() / 1000;
    while (TimeMs() / 1000 == second) IdleFrame();
    while (TimeMs() / 1000 == second + 1) IdleFrame();
    EXPECT_GE(g_FramePacing.pacedLastSecond, 59u);
    EXPECT_LE(g_FramePacing.pacedLastSecond, 61u);
}

}  // namespace
