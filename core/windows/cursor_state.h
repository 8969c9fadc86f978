// The mouse cursor over the main window: shown or hidden by this program, hidden after a period
// without mouse activity, and brought back by activity or before modal questions.
//
// The frame thread runs the auto-hide (input update) and the mouse command; the window procedure
// on the main thread only queues a show through RequestCursorVisible. Every field is atomic so the
// two may meet.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int32_t kDefaultCursorHideDelayMs = 2500;

enum CursorRequest : uint8_t { kCursorNoRequest = 0, kCursorShowRequest = 1, kCursorHideRequest = 2 };
enum CursorMode : uint8_t { kCursorModeHidden = 0, kCursorModeAutoHide = 1, kCursorModeShown = 2 };

struct CursorState {
    std::atomic<uint8_t> shown{1};         // the cursor is currently shown by this program
    std::atomic<uint8_t> mode{kCursorModeAutoHide};
    std::atomic<uint8_t> autoHide{1};      // the input update may hide it after the delay
    std::atomic<int32_t> hideDelayMs{kDefaultCursorHideDelayMs};
    std::atomic<uint8_t> pending{kCursorNoRequest};
    // The main window's hide timer and the activity that wakes the cursor (mouse movement, buttons,
    // wheel); only the main window's are used.
    std::atomic<uint8_t> hideTimerRunning{0};
    std::atomic<uint32_t> hideTimerStart{0};
    std::atomic<uint8_t> wakeOnMove{1}, wakeOnButton{1}, wakeOnWheel{1};
};
extern CursorState g_CursorState;

// When the cursor is not shown: stop the hide timer and queue a show.
void RequestCursorVisible();
// Queues a hide when the cursor is shown (so the system's show count stays balanced).
void RequestCursorHidden();
// Carries out the queued request.
void ApplyCursorVisibility();
// Back to the state of a fresh start.
void ResetCursorState();
