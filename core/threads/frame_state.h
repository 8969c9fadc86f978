// The frame's state that the rest of the engine reads: the run mode, the frame counters and
// pacing, and whether the close question is open. The frame loop (app/) writes it.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int32_t kDefaultFrameRate = 60;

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
