/*
 * Queues cursor shows and hides so that the frame thread carries them out. The request functions
 * only flip shown and store a pending request, and shown stops two shows or two hides being queued
 * in a row. ApplyCursorVisibility takes the pending request with one atomic exchange, so each
 * queued request runs once.
 */
#include "core/windows/cursor_state.h"

#include "platform/input/input_source.h"

CursorState g_CursorState;

void RequestCursorVisible() {
    CursorState& c = g_CursorState;
    if (c.shown.load()) return;
    // With the timer stopped, the next input update starts it again from that frame.
    c.hideTimerRunning.store(0);
    c.pending.store(kCursorShowRequest);
    c.shown.store(1);
}

void RequestCursorHidden() {
    CursorState& c = g_CursorState;
    if (!c.shown.load()) return;
    c.pending.store(kCursorHideRequest);
    c.shown.store(0);
}

void ApplyCursorVisibility() {
    // Reading and clearing in one step keeps a request queued in between from being lost.
    switch (g_CursorState.pending.exchange(kCursorNoRequest)) {
    case kCursorShowRequest: SetPlatformCursorShown(true); break;
    case kCursorHideRequest: SetPlatformCursorShown(false); break;
    default: break;
    }
}

void ResetCursorState() {
    CursorState& c = g_CursorState;
    c.shown = 1;
    c.mode = kCursorModeAutoHide;
    c.autoHide = 1;
    c.hideDelayMs = kDefaultCursorHideDelayMs;
    c.pending = kCursorNoRequest;
    c.hideTimerRunning = 0;
    c.hideTimerStart = 0;
    c.wakeOnMove = c.wakeOnButton = c.wakeOnWheel = 1;
    // The cursor is shown directly rather than queued, which matches shown = 1.
    SetPlatformCursorShown(true);
}
