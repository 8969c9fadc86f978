/*
 * Drives the input layer the way the main loop does: a snapshot of keyboard, mouse buttons, wheel,
 * motion, touch and joysticks is taken, then a frame turns it into per-key counters. The hold
 * counter counts frames held as positive and frames released as negative, and the press counter
 * counts down edges. The fixture's source has window 0 active with the cursor inside it. The tests
 * cover which keys are watched, polling switches, mapping the pointer into logical coordinates,
 * joystick thresholds, cursor hiding, hooks, snapshots taken on another thread, and keys that an
 * input method or a closing dialog holds back from the game.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "core/windows/input_windows.h"
#include "input_fixture.h"
#include "platform/dialogs/button_dialog.h"
#include "platform/dialogs/message_box.h"
#include "platform/dialogs/text_dialogs.h"
#include "platform/window/window_system.h"

namespace {

constexpr int kVkA = 0x41;
constexpr int kVkSpace = 0x20;

// Sets only the chosen optional field through the pointer to member, so CmdInputOptions changes
// that one option and leaves the others unset.
InputOptionArgs Option(std::optional<int64_t> InputOptionArgs::*which, int64_t value) {
    InputOptionArgs args;
    args.*which = value;
    return args;
}

// A key held for three frames reads 1, 2, 3, then -1, -2 once released. The press counter goes up
// only on the down edge, so it stays 1 through the hold and becomes 2 on the next press.
TEST_F(InputTest, HoldAndPressCountersFollowPressHoldAndRelease) {
    std::vector<int64_t> holds;
    SetKey(kVkA, true);
    for (int i = 0; i < 3; ++i) {
        Frame();
        holds.push_back(GetKeyHoldCounter(kVkA));
    }
    EXPECT_EQ(GetKeyPressCounter(kVkA), 1u);
    SetKey(kVkA, false);
    for (int i = 0; i < 2; ++i) {
        Frame();
        holds.push_back(GetKeyHoldCounter(kVkA));
    }
    EXPECT_EQ(holds, (std::vector<int64_t>{1, 2, 3, -1, -2}));
    EXPECT_EQ(GetKeyPressCounter(kVkA), 1u);
    EXPECT_EQ(GetKeyEdgeState(kVkA), kEdgeUp);

    SetKey(kVkA, true);
    Frame();
    EXPECT_EQ(GetKeyPressCounter(kVkA), 2u);
    EXPECT_EQ(GetKeyEdgeState(kVkA), kEdgeDown);
}

// Index 0 stands for the watched keys as a group. With only 0xE3 down, which isn't in the list,
// index 0 reads -2 after two frames and the unwatched key itself stays at 0. Space is watched, so
// two frames of it give 2 and one press at index 0.
TEST_F(InputTest, AnyWatchedKeyCountsForIndexZeroButOthersDoNot) {
    SetKey(0xE3, true);  // not watched
    Frame();
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyAnyWatched), -2);
    EXPECT_EQ(GetKeyHoldCounter(0xE3), 0) << "an unwatched key gets no transitions";

    SetKey(kVkSpace, true);
    Frame();
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyAnyWatched), 2);
    EXPECT_EQ(GetKeyPressCounter(kKeyAnyWatched), 1u);
}

TEST_F(InputTest, WatchedKeysAreTheListedOnes) {
    // The list starts at 0x08 and ends at 0xE2; the loops below check keys inside that range that
    // are in the list and keys that are left out of it.
    EXPECT_EQ(kWatchedKeys.front(), 0x08);
    EXPECT_EQ(kWatchedKeys.back(), 0xE2);
    std::array<bool, 256> watched{};
    for (uint8_t k : kWatchedKeys) watched[k] = true;
    for (int k : {0x09, 0x0D, 0x10, 0x13, 0x1B, 0x2C, 0x2F, 0x5A, 0x6F, 0x87, 0x91, 0xA5, 0xC0, 0xDE})
        EXPECT_TRUE(watched[static_cast<size_t>(k)]) << k;
    for (int k : {0x0A, 0x14, 0x29, 0x2B, 0x3A, 0x40, 0x5B, 0x88, 0x92, 0xA6, 0xB9, 0xC1, 0xDF, 0xE3})
        EXPECT_FALSE(watched[static_cast<size_t>(k)]) << k;
}

// One notch of 120 reads as the wheel-away key down for only the frame that takes it. A notch of
// -120 goes to the wheel-toward key and leaves the away press counter at 1.
TEST_F(InputTest, WheelNotchPressesForOneFrame) {
    Frame();
    FeedWheelDelta(120);
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyWheelAway), 1);
    EXPECT_EQ(GetKeyPressCounter(kKeyWheelAway), 1u);
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyWheelAway), -1);

    FeedWheelDelta(-120);
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyWheelToward), 1);
    EXPECT_EQ(GetKeyPressCounter(kKeyWheelAway), 1u);
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyWheelToward), -1);
}

// Motion reported before a frame reads as a key down for that frame alone.
TEST_F(InputTest, MouseMovementIsAKeyOfItsFrame) {
    FeedMouseMoved();
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyMouseMoved), 1);
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyMouseMoved), -1);
}

// After two frames with A and the left button down, window 0 turns inactive and the cursor moves.
// With no active window, keyboard keys are released (-1, and -1 at index 0), and the platform's
// state for A, set down just before, reads 0. Mouse buttons and the stored mouse point aren't
// polled, so they keep 2 and the earlier point.
TEST_F(InputTest, NoActiveWindowReleasesHeldKeysAndKeepsMousePositions) {
    SetKey(kVkA, true);
    SetKey(kKeyMouseLeft, true);
    Frame();
    Frame();
    ASSERT_EQ(GetKeyHoldCounter(kVkA), 2);
    ASSERT_EQ(GetKeyHoldCounter(kKeyMouseLeft), 2);
    const WindowMouse before = GetWindowMouse(0);
    SetHeadlessKeyDown(kVkA, true);

    source.windows[0].active = false;
    source.windows[0].cursorClientX = 300;
    Frame();
    EXPECT_EQ(ActiveInputWindow(), -1);
    EXPECT_EQ(GetKeyHoldCounter(kVkA), -1);
    EXPECT_EQ(GetKeyHoldCounter(kKeyAnyWatched), -1);
    // Mouse keys are not polled without an active window: they keep their counters.
    EXPECT_EQ(GetKeyHoldCounter(kKeyMouseLeft), 2);
    EXPECT_EQ(GetWindowMouse(0), before);
    // The platform's own key state is cleared as well.
    std::array<uint8_t, kVirtualKeyCount> keys{};
    ReadPlatformKeyboardState(keys);
    EXPECT_EQ(keys[kVkA], 0);
}

// While mouse polling is off, the left button stays at 1 over three frames. Switched back on,
// counting goes on from 1 to 2 rather than jumping by the frames missed.
TEST_F(InputTest, MousePollingOffKeepsMouseCounters) {
    SetKey(kKeyMouseLeft, true);
    Frame();
    ASSERT_EQ(GetKeyHoldCounter(kKeyMouseLeft), 1);
    ASSERT_EQ(CmdInputOptions(Option(&InputOptionArgs::mouse, 0)), 0);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyMouseLeft), 1);
    CmdInputOptions(Option(&InputOptionArgs::mouse, 1));
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyMouseLeft), 2);
}

// With keyboard polling off, the release isn't seen, so A still reads held at 1.
TEST_F(InputTest, KeyboardPollingOffKeepsKeyCounters) {
    SetKey(kVkA, true);
    Frame();
    CmdInputOptions(Option(&InputOptionArgs::keyboard, 0));
    SetKey(kVkA, false);
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kVkA), 1);
    EXPECT_EQ(GetInputPolling().keyboard, 0);
}

// With no letterbox, x = -50 is already far outside: a right press there reads released (-1) and
// doesn't count as a press. A left button pressed inside and held while the cursor moves to x =
// 900 keeps counting (2) until it is released. A wheel notch with the cursor out at 900 counts
// nothing.
TEST_F(InputTest, ButtonPressedFarOutsideIsNotSeenButOneHeldWhenLeavingStaysDown) {
    source.windows[0].cursorClientX = -50;  // no letterbox: far outside is outside
    SetKey(kKeyMouseRight, true);
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyMouseRight), -1) << "pressed outside";
    EXPECT_EQ(GetKeyPressCounter(kKeyMouseRight), 0u);

    SetKey(kKeyMouseRight, false);
    source.windows[0].cursorClientX = 100;
    SetKey(kKeyMouseLeft, true);
    Frame();
    ASSERT_EQ(GetKeyHoldCounter(kKeyMouseLeft), 1);
    source.windows[0].cursorClientX = 900;
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyMouseLeft), 2) << "held when leaving";
    SetKey(kKeyMouseLeft, false);
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(kKeyMouseLeft), -1);

    // The wheel outside is not seen either.
    FeedWheelDelta(120);
    Frame();
    EXPECT_EQ(GetKeyPressCounter(kKeyWheelAway), 0u);
}

TEST_F(InputTest, MouseInLogicalCoordinatesScalesTheMainWindowOnly) {
    // 640x480 presented at 1280x960 with a letterbox offset of (0, 60).
    const SnapshotPresentation p{0, 60, 1280, 960};
    SnapshotWindow w{true, true, 640, 540, 640, 480};
    // The client point minus the offset, scaled from presented to logical size: (640 - 0) × 640 /
    // 1280 = 320 and (540 - 60) × 480 / 960 = 240.
    EXPECT_EQ(MouseInLogicalCoordinates(0, w, p), (WindowMouse{320, 240, 0, 0}));

    w.cursorClientY = 30;  // in the letterbox above the picture: outside, not far outside
    WindowMouse m = MouseInLogicalCoordinates(0, w, p);
    EXPECT_EQ(m.y, (30 - 60) * 480 / 960);
    EXPECT_EQ(m.outside, 1);
    EXPECT_EQ(m.farOutside, 0);

    w.cursorClientY = -3;  // (-63) * 480 / 960 = -31: beyond the margin of 30 logical pixels
    m = MouseInLogicalCoordinates(0, w, p);
    EXPECT_EQ(m.outside, 1);
    EXPECT_EQ(m.farOutside, 1);

    // A sub-window is taken as it is; a missing window is at (0, 0) and outside.
    w.cursorClientY = 479;
    // Window 2's point isn't scaled. x = 640 equals its logical width and reads both outside and
    // far outside.
    EXPECT_EQ(MouseInLogicalCoordinates(2, w, p), (WindowMouse{640, 479, 1, 1}));
    EXPECT_EQ(MouseInLogicalCoordinates(1, SnapshotWindow{}, p), (WindowMouse{0, 0, 1, 1}));

    // A presentation size of 0 leaves the point unscaled.
    EXPECT_EQ(MouseInLogicalCoordinates(0, SnapshotWindow{true, true, 10, 20, 640, 480}, SnapshotPresentation{}),
              (WindowMouse{10, 20, 0, 0}));
}

// With window 0 inactive and windows 2 and 3 both active, the lower index, 2, is taken as the
// active one. Every existing window still gets its own mouse point.
TEST_F(InputTest, TheFirstActiveWindowIsTheActiveOne) {
    source.windows[0].active = false;
    source.windows[2] = SnapshotWindow{true, true, 5, 6, 320, 240};
    source.windows[3] = SnapshotWindow{true, true, 7, 8, 320, 240};
    Frame();
    EXPECT_EQ(ActiveInputWindow(), 2);
    EXPECT_EQ(GetWindowMouse(2), (WindowMouse{5, 6, 0, 0}));
    EXPECT_EQ(GetWindowMouse(3), (WindowMouse{7, 8, 0, 0}));
}

// The first frame leaves the left button at -1, so the frame that takes the tap reads -2. The next
// frame reads it down (1), the one after reads it released again, and there is one press in all.
TEST_F(InputTest, TouchTapReadsAsLeftClickInTheSecondFrameAndUpInTheThird) {
    Frame();
    FeedTouchTap();
    std::vector<int64_t> holds;
    for (int i = 0; i < 4; ++i) {
        Frame();
        holds.push_back(GetKeyHoldCounter(kKeyMouseLeft));
    }
    EXPECT_EQ(holds, (std::vector<int64_t>{-2, 1, -1, -2}));
    EXPECT_EQ(GetKeyPressCounter(kKeyMouseLeft), 1u);
}

// Twenty snapshots across two frames give the same 1 as two single-snapshot frames, so the tap's
// delay is counted in frames.
TEST_F(InputTest, TapCountdownTicksPerFrameNotPerSnapshot) {
    // Thread mode: the main thread snapshots many times between two frames.
    Frame();
    FeedTouchTap();
    for (int i = 0; i < 10; ++i) TakeInputSnapshot(source);
    UpdateInputState(context);
    for (int i = 0; i < 10; ++i) TakeInputSnapshot(source);
    UpdateInputState(context);
    EXPECT_EQ(GetKeyHoldCounter(kKeyMouseLeft), 1);
}

// A write keeps the key's sign. While A is down, 5 is stored and -5 becomes 0; while it is up, 5
// becomes 0 and -5 is stored. Index kInputKeyCount is read as 0.
TEST_F(InputTest, HoldCounterWritesKeepTheSignOfTheKeyState) {
    SetKey(kVkA, true);
    Frame();
    WriteKeyHoldCounter(kVkA, 5);
    EXPECT_EQ(GetKeyHoldCounter(kVkA), 5);
    WriteKeyHoldCounter(kVkA, -5);
    EXPECT_EQ(GetKeyHoldCounter(kVkA), 0);
    SetKey(kVkA, false);
    Frame();
    WriteKeyHoldCounter(kVkA, 5);
    EXPECT_EQ(GetKeyHoldCounter(kVkA), 0);
    WriteKeyHoldCounter(kVkA, -5);
    EXPECT_EQ(GetKeyHoldCounter(kVkA), -5);
    SetKeyPressCounter(kVkA, 0);
    EXPECT_EQ(GetKeyPressCounter(kVkA), 0u);
    EXPECT_EQ(GetKeyHoldCounter(kInputKeyCount), 0);
}

// ---- Joysticks ----

TEST_F(InputTest, JoystickAxesAndButtonsByThreshold) {
    // Two joysticks are faked and polling is switched on; joystick 1 gets each reading with
    // buttons 0 and 31 set. The axes centre at 32767, so one step either way on x reads left or
    // right, y = 0 reads up and y = 65535 reads down. Inputs 0 to 3 are the directions and button
    // n is input 4 + n, so buttons 0 and 31 show as inputs 4 and 35 while input 5 stays up.
    SetHeadlessJoystickCount(2);
    ASSERT_EQ(InitJoysticks(), 1);
    EXPECT_EQ(JoystickCount(), 2);
    CmdInputOptions(Option(&InputOptionArgs::joysticks, 1));

    struct Case {
        uint32_t x, y;
        bool left, right, up, down;
    };
    const Case cases[] = {
        {32767, 32767, false, false, false, false},  // exactly centred
        {32766, 32767, true, false, false, false},
        {32768, 32767, false, true, false, false},
        {32767, 0, false, false, true, false},
        {32767, 65535, false, false, false, true},
        {0, 65535, true, false, false, true},
    };
    for (const Case& c : cases) {
        SetHeadlessJoystickReading(1, {c.x, c.y, (1u << 0) | (1u << 31)});
        Frame();
        const auto held = [](int input) { return GetKeyHoldCounter(JoystickKey(1, input)) > 0; };
        EXPECT_EQ(held(0), c.left) << c.x << "," << c.y;
        EXPECT_EQ(held(1), c.right) << c.x << "," << c.y;
        EXPECT_EQ(held(2), c.up) << c.x << "," << c.y;
        EXPECT_EQ(held(3), c.down) << c.x << "," << c.y;
        EXPECT_TRUE(held(4));
        EXPECT_FALSE(held(5));
        EXPECT_TRUE(held(35));
    }
    // Joystick 15's input 35 is key 959. Joystick 0 gets no reading, so its left input reads
    // released through all six frames: -6.
    EXPECT_EQ(JoystickKey(15, 35), 959);
    EXPECT_EQ(GetKeyHoldCounter(JoystickKey(0, 0)), -static_cast<int64_t>(std::size(cases)));
}

// Joystick polling starts off: x = 0, which is left, isn't counted until the option is set.
TEST_F(InputTest, JoysticksAreNotPolledUntilSwitchedOn) {
    SetHeadlessJoystickCount(1);
    InitJoysticks();
    SetHeadlessJoystickReading(0, {0, 32767, 1});
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(JoystickKey(0, 0)), 0);
    CmdInputOptions(Option(&InputOptionArgs::joysticks, 1));
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(JoystickKey(0, 0)), 1);
}

// 0b101 sets buttons 0 and 2, which are inputs 4 and 6. A failed read then releases the direction
// and each button, each reading -1.
TEST_F(InputTest, FailedJoystickReadReleasesItsButtons) {
    SetHeadlessJoystickCount(1);
    InitJoysticks();
    CmdInputOptions(Option(&InputOptionArgs::joysticks, 1));
    SetHeadlessJoystickReading(0, {0, 32767, 0b101});
    Frame();
    ASSERT_EQ(GetKeyHoldCounter(JoystickKey(0, 4)), 1);
    SetHeadlessJoystickFails(0, true);
    Frame();
    EXPECT_EQ(GetKeyHoldCounter(JoystickKey(0, 0)), -1);
    EXPECT_EQ(GetKeyHoldCounter(JoystickKey(0, 4)), -1);
    EXPECT_EQ(GetKeyHoldCounter(JoystickKey(0, 6)), -1);
}

// With no device, InitJoysticks returns 0; twenty devices are capped at kMaxJoysticks.
TEST_F(InputTest, NoJoystickMeansNoneAtAll) {
    EXPECT_EQ(InitJoysticks(), 0);
    EXPECT_EQ(JoystickCount(), 0);
    SetHeadlessJoystickCount(20);
    EXPECT_EQ(InitJoysticks(), 1);
    EXPECT_EQ(JoystickCount(), kMaxJoysticks);
}

// SDL's signed axis is moved up by 32767. Within the dead zone it reads the centre; from the dead
// zone on it reads 32767 plus the value, so 32767 gives 65534 and the low end reads 0.
TEST(JoystickAxis, SdlRangeMapsWithACentredDeadZone) {
    EXPECT_EQ(MapJoystickAxis(0), 32767u);
    EXPECT_EQ(MapJoystickAxis(kJoystickDeadZone - 1), 32767u);
    EXPECT_EQ(MapJoystickAxis(-(kJoystickDeadZone - 1)), 32767u);
    EXPECT_EQ(MapJoystickAxis(kJoystickDeadZone), 32767u + kJoystickDeadZone);
    EXPECT_EQ(MapJoystickAxis(-kJoystickDeadZone), 32767u - kJoystickDeadZone);
    EXPECT_EQ(MapJoystickAxis(32767), 65534u);
    EXPECT_EQ(MapJoystickAxis(-32768), 0u);
}

// ---- Cursor ----

TEST_F(InputTest, CursorHidesAfterTheDelayAndComesBackOnMovement) {
    // The timer starts on the first frame with a 1000 ms delay. At exactly start + 1000 the cursor
    // still shows, and at start + 1001 it hides. Motion shows it again and stops the timer.
    g_CursorState.hideDelayMs = 1000;
    context.frameTimeStamp = TimeMs();
    Frame();  // the timer starts now
    ASSERT_EQ(g_CursorState.hideTimerRunning.load(), 1);
    const uint32_t start = g_CursorState.hideTimerStart.load();

    context.frameTimeStamp = start + 1000;  // not yet later than start + delay
    Frame();
    EXPECT_EQ(g_CursorState.shown.load(), 1);
    context.frameTimeStamp = start + 1001;
    Frame();
    EXPECT_EQ(g_CursorState.shown.load(), 0);
    EXPECT_FALSE(PlatformCursorWanted());

    FeedMouseMoved();
    Frame();
    EXPECT_EQ(g_CursorState.shown.load(), 1);
    EXPECT_TRUE(PlatformCursorWanted());
    EXPECT_EQ(g_CursorState.hideTimerRunning.load(), 0);
}

TEST_F(InputTest, MovementDoesNotWakeTheCursorWhenItsOptionIsOff) {
    // With no delay, the cursor is hidden after two frames. With wake-on-move off, motion leaves
    // it hidden but a button press shows it.
    g_CursorState.hideDelayMs = 0;
    g_CursorState.wakeOnMove = 0;
    context.frameTimeStamp = TimeMs() + 10;
    Frame();
    Frame();
    ASSERT_EQ(g_CursorState.shown.load(), 0);
    FeedMouseMoved();
    Frame();
    EXPECT_EQ(g_CursorState.shown.load(), 0);
    SetKey(kKeyMouseLeft, true);  // buttons still wake it
    Frame();
    EXPECT_EQ(g_CursorState.shown.load(), 1);
}

TEST_F(InputTest, SwitchingMousePollingHidesAndShowsTheCursorOnce) {
    // Turning mouse polling off hides the cursor and leaves a hide request, which
    // ApplyCursorVisibility carries out. Setting the same value again asks nothing. Turning
    // polling on leaves a show request, and the headless cursor only shows once the next snapshot,
    // the window thread's step, runs.
    CmdInputOptions(Option(&InputOptionArgs::mouse, 0));
    EXPECT_EQ(g_CursorState.shown.load(), 0);
    EXPECT_EQ(g_CursorState.pending.load(), kCursorHideRequest);
    ApplyCursorVisibility();
    EXPECT_FALSE(PlatformCursorWanted());
    CmdInputOptions(Option(&InputOptionArgs::mouse, 0));
    EXPECT_EQ(g_CursorState.pending.load(), kCursorNoRequest) << "0 -> 0 asks nothing";
    CmdInputOptions(Option(&InputOptionArgs::mouse, 1));
    EXPECT_EQ(g_CursorState.pending.load(), kCursorShowRequest);
    ApplyCursorVisibility();
    EXPECT_TRUE(PlatformCursorWanted());
    // The window thread carries the wish out.
    TakeInputSnapshot(source);
    EXPECT_TRUE(HeadlessCursorShown());
}

TEST_F(InputTest, HooksRunAfterTheKeys) {
    // The lambdas capture nothing, so they reach the test's vector through this static pointer.
    static std::vector<int>* order;
    std::vector<int> calls;
    order = &calls;
    InputHooks hooks;
    hooks.clearMinimisedActiveFlags = [] { order->push_back(7); };
    hooks.updateInactivityPause = [] { order->push_back(8); };
    hooks.startRequestedWindowDrag = [] { order->push_back(9); };
    SetInputHooks(hooks);
    // One frame calls the three hooks after the keys, in this order.
    Frame();
    EXPECT_EQ(calls, (std::vector<int>{7, 8, 9}));
}

// ---- Thread mode ----

TEST_F(InputTest, ThreadModeSnapshotsAndFramesOnTwoThreads) {
    // On a loaded machine the window thread may start late: the frames go on until it has taken
    // snapshots for a while and a frame has seen its key go down, so the two threads truly overlap.
    constexpr int kSnapshotsWanted = 200;
    constexpr int kFrameCap = 1'000'000;
    std::atomic<bool> stop{false};
    std::atomic<int> snapshots{0};
    // The window thread copies the source. On each turn it flips A, snapshots, and feeds motion
    // and a wheel notch whose direction changes every two turns.
    std::thread window([&] {
        SnapshotSource s = source;
        int i = 0;
        while (!stop.load()) {
            s.keyboard[kVkA] = (++i & 1) ? kKeyDown : 0;
            TakeInputSnapshot(s);
            FeedMouseMoved();
            FeedWheelDelta(static_cast<int16_t>(i & 2 ? 120 : -120));
            snapshots.fetch_add(1);
        }
    });
    const auto overlapped = [&] { return snapshots.load() >= kSnapshotsWanted && GetKeyPressCounter(kVkA) != 0; };
    // At least 2000 frames run. After that, frames go on, yielding to the window thread, until 200
    // snapshots are in and A has been seen pressed, or until the cap is hit.
    for (int frame = 0; frame < kFrameCap && (frame < 2000 || !overlapped()); ++frame) {
        UpdateInputState(context);
        if (frame >= 2000) std::this_thread::yield();
    }
    stop = true;
    window.join();
    EXPECT_EQ(ActiveInputWindow(), 0);
    // A nonzero press count shows that frames took key state from the other thread's snapshots.
    EXPECT_NE(GetKeyPressCounter(kVkA), 0u);
}

}  // namespace

namespace {

// The window layer as the snapshot sees it: window 0 at screen (100, 50), presented 1:1.
void OneWindowAt100x50(int cursorX, int cursorY, SnapshotSource& source) {
    // The screen point is made client-relative by taking away the window's corner at (100, 50).
    source.windows[0] = SnapshotWindow{true, true, cursorX - 100, cursorY - 50, 640, 480};
    source.presentation = {0, 0, 640, 480};
}

// Screen (420, 290) minus (100, 50) is client (320, 240), presented 1:1. A and the right button,
// set on the headless platform, read held, and the left button, never pressed, reads released.
TEST_F(InputTest, SnapshotReadsThePlatformKeyboardAndPointer) {
    SetSnapshotWindowsSource(OneWindowAt100x50);
    SetHeadlessCursorPos(420, 290);
    SetHeadlessKeyDown(0x41, true);
    SetHeadlessMouseButtons(kSdlButtonRightMask);
    SnapshotInput();
    UpdateInputState(context);
    EXPECT_EQ(ActiveInputWindow(), 0);
    EXPECT_EQ(GetWindowMouse(0), (WindowMouse{320, 240, 0, 0}));
    EXPECT_EQ(GetKeyHoldCounter(0x41), 1);
    EXPECT_EQ(GetKeyHoldCounter(kKeyMouseRight), 1);
    EXPECT_EQ(GetKeyHoldCounter(kKeyMouseLeft), -1);
}

// A key the input method took (to convert, to choose a candidate, to cancel a reading) is not the
// game's: neither its press nor its being held counts, and its repeats and release reach no window,
// until it is released. One the input method hands back is the game's again.
TEST_F(InputTest, AKeyTheInputMethodTookDoesNotCountUntilItsRelease) {
    SetSnapshotWindowsSource(OneWindowAt100x50);
    // Each frame reads the headless platform through SnapshotInput before the state update.
    auto frame = [&] {
        SnapshotInput();
        UpdateInputState(context);
    };
    const struct {
        const char* name;
        int sdlKeycode, sdlScancode, vk;
    } keys[] = {
        {"Return", '\r', 40, 0x0D},
        {"Escape", 27, 41, 0x1B},
        {"Space", ' ', 44, 0x20},
        {"Down", 0x40000051, 81, 0x28},  // moves in the candidate list
    };
    // Each key is claimed by its SDL keycode and scancode, then held for three frames. It and
    // index 0 read released, and a key-down event for it counts as claimed.
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        const uint64_t presses = GetKeyPressCounter(k.vk);
        ClaimPlatformKeyPress(k.sdlKeycode, k.sdlScancode);
        SetHeadlessKeyDown(k.vk, true);
        for (int held = 0; held < 3; ++held) {
            frame();
            EXPECT_LT(GetKeyHoldCounter(k.vk), 0);
            EXPECT_LT(GetKeyHoldCounter(0), 0);
            EXPECT_TRUE(PlatformKeyEventClaimed(MakeWindowEvent(WindowEventKind::KeyDown, 1, k.vk)));  // a repeat
        }
        // Its release also reads as up and adds no press to the counter taken before the claim.
        SetHeadlessKeyDown(k.vk, false);
        frame();
        EXPECT_LT(GetKeyHoldCounter(k.vk), 0);
        EXPECT_EQ(GetKeyPressCounter(k.vk), presses);

        // Released, the key is the game's.
        SetHeadlessKeyDown(k.vk, true);
        frame();
        EXPECT_EQ(GetKeyHoldCounter(k.vk), 1);
        EXPECT_EQ(GetKeyPressCounter(k.vk), presses + 1);
        EXPECT_FALSE(PlatformKeyEventClaimed(MakeWindowEvent(WindowEventKind::KeyUp, 1, k.vk)));
        SetHeadlessKeyDown(k.vk, false);
        frame();
    }

    // Handed back (ibus-hangul hands back the Return that ends a syllable), it counts while held.
    const uint64_t returns = GetKeyPressCounter(0x0D);
    ClaimPlatformKeyPress('\r', 40);
    SetHeadlessKeyDown(0x0D, true);
    frame();
    UnclaimPlatformKeyPress('\r', 40);
    EXPECT_FALSE(PlatformKeyEventClaimed(MakeWindowEvent(WindowEventKind::KeyDown, 1, 0x0D)));
    frame();
    EXPECT_EQ(GetKeyHoldCounter(0x0D), 1);
    EXPECT_EQ(GetKeyPressCounter(0x0D), returns + 1);
}

// A key down as one of the program's boxes closes answered it (Return, Space, Escape, a button's
// letter): it reads up, its repeats and release reach no window, and the game counts nothing of it
// until it is pressed again, whichever box it was and though the game's window lost and got back
// the focus meanwhile.
TEST_F(InputTest, AKeyHeldAsABoxClosesIsTheBoxsUntilItsRelease) {
    SetSnapshotWindowsSource(OneWindowAt100x50);
    SetHeadlessMessageBoxesSilent(true);
    // Each frame also moves the test clock on by 16 ms.
    auto frame = [&] {
        SnapshotInput();
        UpdateInputState(context);
        AdvanceTestClock(16);
    };
    auto claimed = [](int vk) { return PlatformKeyEventClaimed(MakeWindowEvent(WindowEventKind::KeyDown, 1, vk)); };
    const std::vector<DialogButton> buttons = {{1, "&Edit"}, {2, "&Quit"}};
    const struct {
        const char* name;
        int vk;
        void (*show)(std::span<const DialogButton> buttons);
    } cases[] = {
        {"Return, message box", 0x0D, [](std::span<const DialogButton>) { PlatformMessageBox("", "Go on?", kMbYesNoCancel); }},
        {"Escape, message box", 0x1B, [](std::span<const DialogButton>) { PlatformMessageBox("", "Go on?", kMbOkCancel); }},
        {"Space, text input", 0x20, [](std::span<const DialogButton>) { PlatformTextInputDialog("", "Name?", "", true); }},
        {"E, error dialog", 0x45, [](std::span<const DialogButton> b) { PlatformButtonDialog("", "Error", b, 2); }},
    };
    // Each box opens with its key already down. The key's release is claimed, and the key stays
    // claimed across the held frames and across a platform keyboard reset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame();
        const uint64_t presses = GetKeyPressCounter(c.vk);
        SetHeadlessKeyDown(c.vk, true);  // pressed to answer the box, and held on
        c.show(buttons);
        // SDL forgets the key as the focus leaves the box: that release is not the player's.
        EXPECT_TRUE(PlatformKeyEventClaimed(MakeWindowEvent(WindowEventKind::KeyUp, 1, c.vk)));
        for (int held = 0; held < 3; ++held) {
            frame();
            EXPECT_LT(GetKeyHoldCounter(c.vk), 0);
            EXPECT_LT(GetKeyHoldCounter(0), 0);
            EXPECT_TRUE(claimed(c.vk));  // a repeat
        }
        ResetPlatformKeyboardState();  // the focus went elsewhere and came back: still the box's
        SetHeadlessKeyDown(c.vk, true);
        frame();
        EXPECT_LT(GetKeyHoldCounter(c.vk), 0);
        EXPECT_EQ(GetKeyPressCounter(c.vk), presses);

        SetHeadlessKeyDown(c.vk, false);
        // Clearing the claim after the release may take several frames; up to 100 are run, and the
        // press counter must not have moved.
        for (int i = 0; i < 100 && claimed(c.vk); ++i) frame();
        EXPECT_FALSE(claimed(c.vk)) << "still the box's after its release";
        EXPECT_EQ(GetKeyPressCounter(c.vk), presses);

        // Pressed again, the key is the game's.
        SetHeadlessKeyDown(c.vk, true);
        frame();
        EXPECT_EQ(GetKeyHoldCounter(c.vk), 1);
        EXPECT_EQ(GetKeyPressCounter(c.vk), presses + 1);
        SetHeadlessKeyDown(c.vk, false);
        frame();
    }
    // Boxes and dialogs left in the headless queues are cleared and silent mode is turned off, so
    // later tests start without them.
    ClearHeadlessMessageBoxRequests();
    ClearHeadlessTextDialogs();
    SetHeadlessMessageBoxesSilent(false);
}

}  // namespace

// A rectangle of 40, 30, 120, 20 on a 640x480 picture. At 1440x1080 the scale is 2.25: x = 240 +
// 40 × 2.25 = 330, y = 30 × 2.25 = 67.5, which reads 67, and the size is 270x45. With no
// presentation the rectangle comes back unscaled.
TEST(LogicalToClientRect, TheBoxIsWhereThePresentedPictureShowsIt) {
    const struct {
        const char* name;
        SnapshotPresentation presentation;
        ScreenRect client;
    } cases[] = {
        {"as large as the picture", {0, 0, 640, 480}, {40, 30, 120, 20}},
        {"twice as large", {0, 0, 1280, 960}, {80, 60, 240, 40}},
        {"full screen, centred between borders", {240, 0, 1440, 1080}, {330, 67, 270, 45}},
        {"no presentation yet: unscaled", {}, {40, 30, 120, 20}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogicalToClientRect({40, 30, 120, 20}, 640, 480, c.presentation), c.client) << c.name;
}
