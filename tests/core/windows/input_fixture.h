// Shared set-up of the input tests: headless backends, fresh input and cursor state, and a source
// for snapshots with window 0 active and the pointer inside it.
#pragma once
#include <gtest/gtest.h>

#include "core/windows/cursor_state.h"
#include "core/windows/input.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/input/input_source.h"
#include "platform/input/joystick.h"

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        UseTestClock(true);
        SetTestClock(1000);
        ResetHeadlessInput();
        ResetHeadlessJoysticks();
        ResetInputState();
        ResetCursorState();
        source.windows[0].exists = true;
        source.windows[0].active = true;
        source.windows[0].logicalWidth = 640;
        source.windows[0].logicalHeight = 480;
        source.windows[0].cursorClientX = 100;
        source.windows[0].cursorClientY = 100;
        source.presentation = {0, 0, 640, 480};
    }
    void TearDown() override {
        ResetInputState();
        ResetCursorState();
        ResetHeadlessInput();
        ResetHeadlessJoysticks();
        UseTestClock(false);
        ForceHeadless(false);
    }

    void SetKey(int vk, bool down) { source.keyboard[static_cast<size_t>(vk)] = down ? kKeyDown : 0; }

    // One loop turn and one frame.
    void Frame() {
        TakeInputSnapshot(source);
        UpdateInputState(context);
    }

    SnapshotSource source;
    InputFrameContext context;
};
