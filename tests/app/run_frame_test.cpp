// The order of work inside one frame, with the task pass, composition and presentation recorded.
#include <gtest/gtest.h>

#include "script/task_scheduler.h"

#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "core/system/engine_state.h"
#include "media/movies/system_movie.h"
#include "platform/clock/clock.h"

namespace {

std::vector<std::string> g_Log;
int g_PassesWantingAnother = 0;  // passes that still ask for one more
int g_PassResult = 0;
uint32_t g_PassWorkMs = 0;       // test-clock time each pass takes
int g_FailingCompose = -1;

int RecordTaskPass() {
    g_Log.push_back("task");
    AdvanceTestClock(g_PassWorkMs);
    if (g_PassesWantingAnother > 0) {
        --g_PassesWantingAnother;
        g_RunAgainRequest = 1;
    }
    return g_PassResult;
}
int RecordCompose(int i) {
    g_Log.push_back("compose " + std::to_string(i));
    return i == g_FailingCompose ? 1 : 0;
}
int RecordPresent(int i) {
    g_Log.push_back("present " + std::to_string(i));
    return 0;
}

const std::vector<std::string> kDrawn = {"compose 0", "compose 1", "compose 2", "compose 3",
                                         "present 0", "present 1", "present 2", "present 3"};

class RunFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestClock(true);
        SetTestClock(0);
        ResetFramePacing();
        g_QuitFlag.store(0);
        g_CloseQuestionOpen.store(0);
        g_Log.clear();
        g_TaskPassCounter = 0;  // earlier tests in this process may have run passes
        g_RunAgainRequest = 0;
        g_PassesWantingAnother = 0;
        g_PassResult = 0;
        g_PassWorkMs = 0;
        g_FailingCompose = -1;
        FrameStepOverrides overrides;
        overrides.taskPass = RecordTaskPass;
        overrides.composeWindow = RecordCompose;
        overrides.presentWindow = RecordPresent;
        SetFrameStepOverrides(overrides);
    }
    void TearDown() override {
        SetFrameStepOverrides({});
        g_QuitFlag.store(0);
        UseTestClock(false);
    }
};

TEST_F(RunFrameTest, RunAgainRequestGivesAnotherTaskPassBeforeAnythingIsDrawn) {
    g_PassesWantingAnother = 2;
    EXPECT_EQ(RunFrame(), 0);
    std::vector<std::string> expected = {"task", "task", "task"};
    expected.insert(expected.end(), kDrawn.begin(), kDrawn.end());
    EXPECT_EQ(g_Log, expected);
    EXPECT_EQ(g_TaskPassCounter, 3u);
    EXPECT_EQ(g_FramePacing.frameCounter, 1u);
    EXPECT_EQ(g_FramePacing.presentedThisSecond, 1u);
}

TEST_F(RunFrameTest, PassThatQuitsEndsTheFrameBeforeDrawing) {
    g_PassResult = 1;
    g_PassesWantingAnother = 1;  // the request to run again does not outlive the quit
    EXPECT_EQ(RunFrame(), 1);
    EXPECT_EQ(g_Log, std::vector<std::string>{"task"});
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

TEST_F(RunFrameTest, QuitFlagAlreadySetRunsNoTask) {
    g_QuitFlag.store(1);
    EXPECT_EQ(RunFrame(), 1);
    EXPECT_TRUE(g_Log.empty());
    EXPECT_EQ(g_FramePacing.frameCounter, 1u);
}

TEST_F(RunFrameTest, NoTaskRunsWhileTheCloseQuestionIsOpen) {
    g_CloseQuestionOpen.store(1);
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_TRUE(g_Log.empty());
    EXPECT_EQ(g_FramePacing.frameCounter, 2u);
    EXPECT_EQ(g_TaskPassCounter, 0u);
    g_CloseQuestionOpen.store(0);
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(g_Log.front(), "task");
}

TEST_F(RunFrameTest, LateFrameMakesTheNextOneSkipDrawingWhenSkippingIsOn) {
    for (bool skipping : {true, false}) {
        g_FramePacing.frameSkip = skipping;
        AdvanceTestClock(300);  // a stall is forgotten: back on schedule
        RunFrame();
        RunFrame();
        g_Log.clear();
        g_PassWorkMs = 100;  // this frame ends 80-odd ms late: more than three periods
        RunFrame();
        g_PassWorkMs = 0;
        EXPECT_EQ(g_Log.size(), 1 + kDrawn.size()) << "the late frame itself still draws";
        g_Log.clear();
        RunFrame();
        std::vector<std::string> expected = {"task"};
        if (!skipping) expected.insert(expected.end(), kDrawn.begin(), kDrawn.end());
        EXPECT_EQ(g_Log, expected) << "skipping " << skipping;
    }
}

TEST_F(RunFrameTest, FailedCompositionEndsTheFrameWithoutPresenting) {
    g_FailingCompose = 1;
    EXPECT_EQ(RunFrame(), 1);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"task", "compose 0", "compose 1"}));
}

TEST_F(RunFrameTest, FrameLimitEndsTheRunLikeTheProgramsOwnQuit) {
    SetMaxFrames(3);
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(RunFrame(), 1);
    EXPECT_EQ(g_QuitFlag.load(), 1);
    SetMaxFrames(0);
}

}  // namespace

// While a movie plays in the main window the frame neither composes nor presents; its end (through
// the window procedure) lets drawing resume at the next frame.
TEST_F(RunFrameTest, AMainWindowMovieHoldsDrawingUntilItsEnd) {
    g_SystemMovie.playing = 1;
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"task"}));
    g_Log.clear();
    OnMovieWindowEvent(true, 1);  // the end notification of an open movie
    EXPECT_EQ(g_SystemMovie.playing, 1) << "no movie path: nothing is open";
    g_SystemMovie.path = "op.mpg";
    OnMovieWindowEvent(true, 2);
    EXPECT_EQ(g_SystemMovie.playing, 1) << "only code 1 is the end";
    OnMovieWindowEvent(true, 1);
    EXPECT_EQ(g_SystemMovie.playing, 0);
    EXPECT_EQ(RunFrame(), 0);
    std::vector<std::string> expected = {"task"};
    expected.insert(expected.end(), kDrawn.begin(), kDrawn.end());
    EXPECT_EQ(g_Log, expected);
    CloseSystemMovie();
}
