/*
 * Runs the engine's frames and the main thread's message loop. RunFrame steps movies and input,
 * repeats task passes until none asks to run again, commits the layer tree and composes each
 * screen window. It then paces through WaitFrame and only after that presents and clears dirty
 * rects. In thread mode GameLoopThread calls RunFrame and the main loop only pumps events;
 * otherwise RunMessageLoop calls RunFrame itself. The frame gate is shared between the two
 * threads: the game thread leaves it only while sleeping in WaitFrame, and the main thread takes
 * it while handling events or snapshotting input.
 */
#include "app/frame_loop.h"

#include <thread>

#include "app/engine_startup.h"
#include "app/startup_steps.h"
#include "core/base/object_tree.h"
#include "core/system/engine_state.h"
#include "core/threads/frame_gate.h"
#include "core/threads/thread_state.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_procedure.h"
#include "platform/clock/clock.h"
#include "platform/threads/threads.h"
#include "platform/window/window_requests.h"
#include "platform/window/window_system.h"
#include "render/dirty_rect.h"
#include "render/window_rendering.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/task_scheduler.h"


namespace {
// 1000 ms shifted left 16 bits (1000 × 65536), so a period keeps its fraction of a millisecond.
constexpr uint32_t kPeriodScale = 65536000;  // 1000 ms in 1/65536 ms
constexpr int kSlotFrameRate = 28;

FrameStepOverrides g_Overrides;
uint64_t g_MaxFrames = 0;
std::thread g_GameThread;

int TaskPass() { return g_Overrides.taskPass ? g_Overrides.taskPass() : RunTaskTreeStep(); }
int ComposeWindow(int i) { return g_Overrides.composeWindow ? g_Overrides.composeWindow(i) : ComposeWindowStep(i); }
int PresentWindow(int i) { return g_Overrides.presentWindow ? g_Overrides.presentWindow(i) : PresentWindowCpu(g_ScreenWindows[i]); }

uint32_t PeriodFraction() { return kPeriodScale / static_cast<uint32_t>(g_FramePacing.frameRate); }

// Rolls the per-second counters when the frame stamp falls in a different whole second, not after
// 1000 ms have passed: starting at 4990 and stamped at 5010, the counters roll.
void CountPacedFrame() {
    FramePacing& p = g_FramePacing;
    if (p.frameTimeStamp / 1000 != p.countingStartMs / 1000) {
        p.pacedLastSecond = p.pacedThisSecond;
        p.presentedLastSecond = p.presentedThisSecond;
        p.presentedThisSecond = 0;
        p.countingStartMs = p.frameTimeStamp;
        p.pacedThisSecond = 0;
    }
    ++p.pacedThisSecond;
}

// Holds the frame gate for as long as it runs frames; after the last frame it asks to quit, marks
// itself finished and wakes the window thread.
void GameLoopThread() {
    SetThreadName("qk-game");
    GameThreadEnterFrameGate();
    while (RunFrame() == 0) {
    }
    RequestQuit();
    GameThreadLeaveFrameGate();
    SetThreadState(kGameThreadState, kGameThreadFinished);
    WakeWindowThread();  // shut-down waits for the state byte
}
}  // namespace

void SetFrameStepOverrides(const FrameStepOverrides& overrides) { g_Overrides = overrides; }
void SetMaxFrames(uint64_t frames) { g_MaxFrames = frames; }

int RunFrame() {
    FramePacing& p = g_FramePacing;
    ++p.frameCounter;
    // While the close question is open, the frame is counted but does nothing and the loop goes
    // on.
    if (g_CloseQuestionOpen.load() != 0) return 0;
    if (g_QuitFlag.load() != 0) return 1;

    StepLayerMovieStep();
    UpdateInputStateStep();

    // A nonzero pass result is ORed into the quit flag and ends the frame before anything is
    // drawn.
    do {
        g_RunAgainRequest = 0;
        ++g_TaskPassCounter;
        int result = TaskPass();
        if (result != 0) g_QuitFlag.fetch_or(result);
        if (g_QuitFlag.load() != 0) return 1;
    } while (g_RunAgainRequest != 0);

    UpdateInputEditStep();
    if (g_LayerTree.root) CommitLayerTree(g_LayerTree.root->firstChild);

    // Decided once, so composing and presenting always pair up; a frame after a late WaitFrame
    // with frame skip on does neither.
    const bool draw = !p.skipNextDrawing && DrawingAllowedStep();
    if (draw) {
        for (int i = 0; i < kScreenWindowCount; ++i)
            if (ComposeWindow(i) != 0) return 1;
    }

    // The main window is shown only once, after the first frame has been composed.
    if (!p.firstFrameDone) {
        p.firstFrameDone = true;
        ScreenWindow* main = g_ScreenWindows[0];
        if (main && main->shown && main->windowHandle != 0) ShowPlatformWindow(main->windowHandle, true);
    }

    const int skip = WaitFrame();

    RequestEmoteRedrawStep();
    UpdateFullScreenMenuBarStep();

    if (draw) {
        for (int i = 0; i < kScreenWindowCount; ++i)
            if (PresentWindow(i) != 0) return 1;
        ++p.presentedThisSecond;
        if (g_LayerTree.root) ResetDirtyRects(g_LayerTree.root->firstChild);
    }

    ShowPendingPopupMenuStep();

    p.skipNextDrawing = skip != 0;
    // The counter includes frames spent under the close question; with a limit of 3, the third
    // call sets the quit flag.
    if (g_MaxFrames != 0 && p.frameCounter >= g_MaxFrames) g_QuitFlag.store(1);
    return g_QuitFlag.load() != 0 ? 1 : 0;
}

// Same sum as WaitFrame without storing it; at 60 frames per second from an empty accumulator,
// periods come out as 16, then 17 ms.
uint32_t PeekNextPeriodMs() { return ((g_FramePacing.periodAccumulator & 0xFFFF) + PeriodFraction()) >> 16; }

int WaitFrame() {
    FramePacing& p = g_FramePacing;
    const uint32_t period = PeriodFraction();
    const uint32_t now = TimeMs();
    p.frameTimeStamp = now;
    // Keeps only the carried fraction below one millisecond, then adds one period.
    p.periodAccumulator = (p.periodAccumulator & 0xFFFF) + period;
    const uint32_t periodMs = p.periodAccumulator >> 16;
    const uint32_t elapsed = now - p.referenceMs;

    AdvanceEmotePlayersStep(elapsed);

    // The frame thread lets the main thread dispatch while it paces itself.
    g_FrameSleepFlag.store(1);
    GameThreadLeaveFrameGate();
    int skip = 0;
    // On time, the reference advances by exactly one period, so sleep overshoot does not build up.
    if (elapsed < periodMs) {
        SleepMs(periodMs - elapsed);
        p.referenceMs += periodMs;
        p.frameTimeStamp = TimeMs();
    } else {
        uint32_t lateness = elapsed - periodMs;
        if (lateness >= kForgottenLatenessMs) lateness = 0;
        skip = (lateness >= kSkipAfterPeriods * periodMs && p.frameSkip) ? 1 : 0;
        // now − lateness equals the old reference plus the period, except when lateness was
        // dropped, which restarts the reference at now.
        p.referenceMs = now - lateness;
        p.frameTimeStamp = now - lateness;
    }
    GameThreadEnterFrameGate();
    g_FrameSleepFlag.store(0);

    CountPacedFrame();
    return skip;
}

int SetFrameRate(int32_t framesPerSecond) {
    // A rate of 0 would divide by zero and a negative one would pace by a nonsense period.
    if (framesPerSecond <= 0) return -1;
    FramePacing& p = g_FramePacing;
    p.frameRate = framesPerSecond;
    p.pacedLastSecond = p.pacedThisSecond;
    p.presentedLastSecond = p.presentedThisSecond;
    p.pacedThisSecond = 0;
    p.presentedThisSecond = 0;
    p.countingStartMs = TimeMs();
    return 0;
}

int CmdSetFrameRate(std::optional<int64_t> frameRate, std::optional<int64_t> frameSkip) {
    // Rates above INT32_MAX are ignored, and SetFrameRate refuses zero or less; the command
    // returns 0 either way, and frame skip reads only the low bit.
    if (frameRate && *frameRate <= INT32_MAX) SetFrameRate(static_cast<int32_t>(*frameRate));
    if (frameSkip) g_FramePacing.frameSkip = (*frameSkip & 1) != 0;
    return 0;
}

int CmdFrameRate() {
    if (FetchCommandArgs(kSlotFrameRate) != 0) return -1;
    // Argument 0 is the rate and 1 the skip; an absent one leaves that setting unchanged.
    auto given = [](int id) {
        return g_CommandArgs.Present(id) ? std::optional<int64_t>(g_CommandArgs.Value(id)) : std::nullopt;
    };
    return CmdSetFrameRate(given(0), given(1));
}

void RegisterFrameRateCommand() { RegisterCommandHandler(kSlotFrameRate, CmdFrameRate); }

void ResetFramePacing() { g_FramePacing = FramePacing{}; }
// Makes the next WaitFrame measure elapsed time from now.
void ResetFrameClock() { g_FramePacing.referenceMs = TimeMs(); }

int StartGameThread() {
    // Without thread mode nothing starts here; RunMessageLoop runs the frames.
    if (!g_ThreadMode) return 0;
    EnableFrameGate(true);
    // Running before the thread exists, so shut-down never mistakes it for one that never started.
    SetThreadState(kGameThreadState, kThreadRunning);
    try {
        g_GameThread = std::thread(GameLoopThread);
    } catch (...) {
        SetThreadState(kGameThreadState, kThreadNotStarted);
        EnableFrameGate(false);
        return -1;
    }
    return 0;
}

void JoinGameThread() {
    if (g_GameThread.joinable()) g_GameThread.join();
    EnableFrameGate(false);
}

// The gate is taken only when an event is waiting; a posted quit message ends the loop at once.
void PumpMessages() {
    ServeProgramSignals();
    WindowEvent event;
    if (!PollWindowEvent(&event)) return;
    MainFrameGateGuard gate;
    do {
        HandleWindowMessage(event);
        if (QuitMessagePosted()) {
            g_Running = false;
            return;
        }
    } while (PollWindowEvent(&event));
}

int RunMessageLoop() {
    PumpMessages();
    while (g_Running) {
        // After quit the loop only waits and pumps, until the quit message clears g_Running.
        if (g_QuitFlag.load() != 0) {
            WaitWindowEventOrRequest(1);
        } else {
            {
                MainFrameGateGuard gate;
                SnapshotInputStep();
            }
            if (g_ThreadMode) {
                WaitWindowEventOrRequest(1);
            } else if (RunFrame() != 0) {
                RequestQuit();
            }
        }
        PumpMessages();
    }
    return 0;
}
