// The message loop, the frame (RunFrame), its pacing (WaitFrame), the game thread of thread mode
// and the frame-rate command.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>

#include "core/threads/frame_state.h"

constexpr uint32_t kForgottenLatenessMs = 250;  // lateness this large is a stall, not a late frame
constexpr uint32_t kSkipAfterPeriods = 3;       // lateness of this many periods skips drawing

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
// The handler of slot 28: fetches the arguments (-1 when that fails) and runs CmdSetFrameRate.
int CmdFrameRate();
void RegisterFrameRateCommand();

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
