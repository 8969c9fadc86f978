// The message loop, the frame (RunFrame), its pacing (WaitFrame), the game thread of thread mode
// and the frame-rate command.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>

constexpr int32_t kDefaultFrameRate = 60;
constexpr uint32_t kForgottenLatenessMs = 250;  // lateness this large is a stall, not a late frame
constexpr uint32_t kSkipAfterPeriods = 3;       // lateness of this many periods skips drawing

struct FramePacing {
    int32_t frameRate = kDefaultFrameRate;
    bool frameSkip = true;
    uint32_t referenceMs = 0;        // when the current frame was due to start
    uint32_t periodAccumulator = 0;  // 1/65536 ms; only the fraction survives a frame
    uint32_t frameTimeStamp = 0;     // the time the last pacing step settled on
    uint64_t frameCounter = 0;       // every RunFrame
    uint32_t pacedThisSecond = 0;
    uint32_t presentedThisSecond = 0;
    uint32_t countingStartMs = 0;
    uint32_t pacedLastSecond = 0;
    uint32_t presentedLastSecond = 0;
    bool skipNextDrawing = false;    // the previous pacing step decided to skip drawing
    bool firstFrameDone = false;     // the main window has been considered for showing
};
// Touched only by the thread that runs frames (and by start-up before it starts).
extern FramePacing g_FramePacing;

// Frames run on the game thread instead of the main thread (game configuration).
extern bool g_ThreadMode;
// The message loop runs until the main window's destruction posts the quit message.
extern bool g_Running;
// The close-confirmation box is open: frames do nothing meanwhile.
extern std::atomic<uint8_t> g_CloseQuestionOpen;

// 1 when the program is to quit (the quit flag), else 0.
int RunFrame();
// 1 when the next frame is to skip its composition and presentation.
int WaitFrame();
// The period in milliseconds that the next WaitFrame will use, without using it (for tests).
uint32_t PeekNextPeriodMs();

// Sets the frame rate and restarts the per-second counters. A rate of 0 or less is refused
// (returns -1) and the old rate stays.
int SetFrameRate(int32_t framesPerSecond);
// Script command slot 28, after its arguments were fetched: id 0 the frame rate, id 1 the
// frame-skipping switch (lowest bit). Returns 0.
int CmdSetFrameRate(std::optional<int64_t> frameRate, std::optional<int64_t> frameSkip);

// Clears the frame clocks and counters (start-up).
void ResetFramePacing();
// The schedule restarts now: time spent loading a saved state is not lateness.
void ResetFrameClock();

// Ends the run after that many frames (0: no limit), as if the program asked to quit.
void SetMaxFrames(uint64_t frames);

// Thread mode: starts the game thread (0, or -1 when it cannot start). Outside thread mode does
// nothing and returns 0.
int StartGameThread();
// Joins the game thread once it has reported that it finished.
void JoinGameThread();

// The loop of the main thread; returns the last message's parameter (0).
int RunMessageLoop();
// Takes and dispatches the waiting window events.
void PumpMessages();

// Frame steps whose subsystems replace them in tests. Null members use the engine's own step.
struct FrameStepOverrides {
    int (*taskPass)() = nullptr;               // one pass over the task tree; nonzero quits
    int (*composeWindow)(int index) = nullptr; // nonzero ends the frame with 1
    int (*presentWindow)(int index) = nullptr; // nonzero ends the frame with 1
};
void SetFrameStepOverrides(const FrameStepOverrides& overrides);
