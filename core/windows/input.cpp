/*
 * Collects keyboard, mouse and joystick input on the main thread and turns it into per-frame key
 * counters on the frame thread. SnapshotInput publishes the active window, keyboard and mouse
 * under g_PublishMutex, and the Feed functions record wheel, movement, key presses and taps
 * between frames. Each frame, UpdateInputState takes the published copy, writes this frame's down
 * bits into the snapshot table, and runs ApplyKeyTransition per key. That function picks one of
 * four counter ops from the key's edge and down bit. The cursor auto-hide and the installed hooks
 * run after the keys.
 */
#include "core/windows/input.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/windows/cursor_state.h"
#include "platform/clock/clock.h"
#include "platform/input/input_source.h"
#include "platform/input/joystick.h"

namespace {

// An inclusive range of key numbers.
struct KeyRun {
    uint8_t first, last;
};

// Expanded in order into kWatchedKeys; the total must equal kWatchedKeyCount.
constexpr KeyRun kWatchedRuns[] = {
    {0x08, 0x09}, {0x0D, 0x0D}, {0x10, 0x13}, {0x1B, 0x1B}, {0x20, 0x28}, {0x2C, 0x39}, {0x41, 0x5A},
    {0x60, 0x87}, {0x90, 0x91}, {0xA0, 0xA5}, {0xBA, 0xC0}, {0xDB, 0xDE}, {0xE2, 0xE2},
};

constexpr std::array<uint8_t, kWatchedKeyCount> BuildWatchedKeys() {
    std::array<uint8_t, kWatchedKeyCount> keys{};
    size_t n = 0;
    for (const KeyRun& run : kWatchedRuns)
        for (int k = run.first; k <= run.last; ++k) keys[n++] = static_cast<uint8_t>(k);
    // A throw reached during constant evaluation makes the static_assert below fail to compile
    // when the count is wrong.
    return n == kWatchedKeyCount ? keys : throw "watched key count";
}

// The snapshot that the main thread publishes and the frame thread takes: the keyboard part of the
// keys, the active window and the mouse in each window.
struct PublishedSnapshot {
    std::array<uint8_t, kVirtualKeyCount> keys{};
    // -1 means no window is active.
    int32_t activeWindow = -1;
    std::array<WindowMouse, kInputWindowCount> mouse{};
    // Keys and buttons the event stream saw pressed since the frame last took the snapshot: a press
    // released again before the state is read (a touchpad tap) still reads as down for one frame.
    std::array<bool, kVirtualKeyCount> pressed{};
};

// Shared by TakeInputSnapshot and FeedKeyPressed on the main thread and by TakePublishedSnapshot
// on the frame thread.
std::mutex g_PublishMutex;
PublishedSnapshot g_Published;  // guarded by g_PublishMutex

// The frame thread's copy of the published snapshot.
int32_t g_ActiveWindow = -1;
// Read on the frame thread by ActiveInputWindow, GetWindowMouse, the mouse-key update and the
// auto-hide.
std::array<WindowMouse, kInputWindowCount> g_Mouse{};

// Written by the window procedure between frames, taken by the frame's update.
std::atomic<int16_t> g_WheelDelta{0};
std::atomic<uint8_t> g_MouseMoved{0};
std::atomic<uint8_t> g_TapCountdown{0};

// Traced: FeedTouchTap stores 2. The next take decrements to 1 but sees 2, and the take after that
// sees 1, so the left button reads down on that second frame only.
constexpr uint8_t kTapCountdownStart = 2;

// Indexed as 2 when the edge is kEdgeDown, plus 1 when the snapshot is down. 0 still up:
// decrement. 1 newly down: press. 2 newly up: reset to -1. 3 still down: increment.
std::array<KeyCounterOp, 4> g_KeyCounterOps{};
InputPolling g_Polling;
InputHooks g_Hooks;
std::atomic<SnapshotWindowsFn> g_SnapshotWindows{nullptr};
int g_JoystickCount = 0;

constexpr int kMouseKeys[] = {kKeyMouseLeft, kKeyMouseRight, kKeyMouseMiddle, kKeyWheelAway, kKeyWheelToward,
                              kKeyMouseMoved};

bool Held(int key) { return g_InputKeys.hold[static_cast<size_t>(key)] > 0; }
uint8_t& Snapshot(int key) { return g_InputKeys.snapshot[static_cast<size_t>(key)]; }

// A zero denominator leaves the value unscaled. Example: (960 − 320) × 640 / 1280 = 320.
int64_t Scale(int64_t value, int64_t numerator, int64_t denominator) {
    return denominator != 0 ? value * numerator / denominator : value;
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The frame's copy of what the main thread published; the tap countdown ticks here, once a frame.
void TakePublishedSnapshot() {
    {
        std::lock_guard lock(g_PublishMutex);
        // The published keys replace the snapshot. Presses seen since the last take are then ORed
        // in and cleared, so each one shows for exactly one frame.
        std::copy(g_Published.keys.begin(), g_Published.keys.end(), g_InputKeys.snapshot.begin());
        for (size_t k = 0; k < g_Published.pressed.size(); ++k)
            if (g_Published.pressed[k]) g_InputKeys.snapshot[k] |= kKeyDown;
        g_Published.pressed.fill(false);
        g_ActiveWindow = g_Published.activeWindow;
        g_Mouse = g_Published.mouse;
    }
    // With no active window the tap countdown does not tick.
    if (g_ActiveWindow < 0) return;
    uint8_t count = g_TapCountdown.load();
    // Decrements unless the count is zero, and retries if FeedTouchTap stores in between; count
    // keeps the value from before the decrement.
    while (count > 0 && !g_TapCountdown.compare_exchange_weak(count, static_cast<uint8_t>(count - 1))) {
    }
    if (count == 1) Snapshot(kKeyMouseLeft) = kKeyDown;
}

void UpdateMouseKeys() {
    // Taken every frame, even with mouse polling off, so old wheel and movement events do not
    // carry over.
    const int16_t wheel = g_WheelDelta.exchange(0);
    const uint8_t moved = g_MouseMoved.exchange(0);
    if (!g_Polling.mouse || g_ActiveWindow < 0) return;
    // Far outside the window, wheel and movement are ignored.
    if (g_Mouse[static_cast<size_t>(g_ActiveWindow)].farOutside) {
        // A button pressed outside is not seen; one held when leaving stays down.
        for (int key : kMouseKeys)
            if (!Held(key)) Snapshot(key) = 0;
    } else {
        if (wheel > 0) Snapshot(kKeyWheelAway) = kKeyDown;
        if (wheel < 0) Snapshot(kKeyWheelToward) = kKeyDown;
        Snapshot(kKeyMouseMoved) = moved;
    }
    // Transitions run for every mouse key, including far outside.
    for (int key = kKeyMouseLeft; key <= kKeyMouseMoved; ++key) ApplyKeyTransition(key);
}

void UpdateKeyboardKeys() {
    if (!g_Polling.keyboard) return;
    bool anyDown = false;
    for (uint8_t key : kWatchedKeys) {
        ApplyKeyTransition(key);
        anyDown = anyDown || (Snapshot(key) & kKeyDown);
    }
    // A combined key, down when any watched key is down this frame.
    Snapshot(kKeyAnyWatched) = anyDown ? kKeyDown : 0;
    ApplyKeyTransition(kKeyAnyWatched);
}

// The timer runs from the first frame without activity; activity stops it and shows the cursor.
void UpdateCursorAutoHide(const InputFrameContext& context) {
    CursorState& c = g_CursorState;
    if (c.autoHide.load()) {
        if (!c.hideTimerRunning.load()) {
            c.hideTimerRunning.store(1);
            c.hideTimerStart.store(TimeMs());
        } else {
            const uint32_t due = c.hideTimerStart.load() + static_cast<uint32_t>(c.hideDelayMs.load());
            // The signed difference stays right across a wrap of the millisecond clock: start
            // 0xFFFFF000 plus 2500 gives due 0xFFFFF9C4, and a stamp of 0x10 is 1612 ms past it.
            if (static_cast<int32_t>(context.frameTimeStamp - due) > 0 && c.shown.load()) RequestCursorHidden();
        }
        // Only window 0's mouse counts.
        const bool farOutside = g_Mouse[0].farOutside != 0;
        const bool wake = farOutside || context.fullScreenMenuBarShown ||
                          (Held(kKeyMouseMoved) && c.wakeOnMove.load()) ||
                          ((Held(kKeyMouseLeft) || Held(kKeyMouseRight) || Held(kKeyMouseMiddle)) &&
                           c.wakeOnButton.load()) ||
                          ((Held(kKeyWheelAway) || Held(kKeyWheelToward)) && c.wakeOnWheel.load());
        if (wake) {
            // Stopping the timer makes the next frame start it again.
            c.hideTimerRunning.store(0);
            RequestCursorVisible();
        }
    }
    // Runs even with auto-hide off, so requests from CmdInputOptions still take effect.
    ApplyCursorVisibility();
}

}  // namespace

static_assert(BuildWatchedKeys()[kWatchedKeyCount - 1] == 0xE2);
const std::array<uint8_t, kWatchedKeyCount> kWatchedKeys = BuildWatchedKeys();

InputKeyTables g_InputKeys;

void KeyCounterDec(int key) { --g_InputKeys.hold[static_cast<size_t>(key)]; }

void KeyStatePress(int key) {
    const size_t k = static_cast<size_t>(key);
    g_InputKeys.hold[k] = 1;
    g_InputKeys.edge[k] = kEdgeDown;
    ++g_InputKeys.presses[k];
}

void KeyStateReset(int key) {
    const size_t k = static_cast<size_t>(key);
    g_InputKeys.hold[k] = -1;
    g_InputKeys.edge[k] = kEdgeUp;
}

void KeyCounterInc(int key) { ++g_InputKeys.hold[static_cast<size_t>(key)]; }

// The order must match the index that ApplyKeyTransition computes.
void RegisterCounterOps() { g_KeyCounterOps = {KeyCounterDec, KeyStatePress, KeyStateReset, KeyCounterInc}; }

void ApplyKeyTransition(int key) {
    // Registers the ops on first use if no reset has done it yet.
    if (!g_KeyCounterOps[0]) RegisterCounterOps();
    const size_t k = static_cast<size_t>(key);
    const int down = (g_InputKeys.snapshot[k] & kKeyDown) ? 1 : 0;
    g_KeyCounterOps[static_cast<size_t>((g_InputKeys.edge[k] == kEdgeDown ? 2 : 0) + down)](key);
}

// Only window 0 is letterboxed. Example: offset 320, present width 1280, logical width 640 and
// cursor x 960 give x 320 and margin 160, so far outside means x < -160 or x ≥ 800.
WindowMouse MouseInLogicalCoordinates(int index, const SnapshotWindow& window, const SnapshotPresentation& p) {
    WindowMouse m;
    if (!window.exists) return m;  // (0, 0), outside and far outside
    int64_t x = window.cursorClientX, y = window.cursorClientY;
    int64_t marginX = 0, marginY = 0;
    // Other windows use client coordinates with zero margins, so for them far outside is the same
    // as outside.
    if (index == 0) {
        x = Scale(x - p.offsetX, window.logicalWidth, p.width);
        y = Scale(y - p.offsetY, window.logicalHeight, p.height);
        marginX = Scale(p.offsetX, window.logicalWidth, p.width);
        marginY = Scale(p.offsetY, window.logicalHeight, p.height);
    }
    const int64_t w = window.logicalWidth, h = window.logicalHeight;
    m.x = Clamp32(x);
    m.y = Clamp32(y);
    m.outside = (x < 0 || y < 0 || x >= w || y >= h) ? 1 : 0;
    m.farOutside = (x < -marginX || y < -marginY || x >= w + marginX || y >= h + marginY) ? 1 : 0;
    return m;
}

void TakeInputSnapshot(const SnapshotSource& source) {
    SyncPlatformCursor();
    int32_t active = -1;
    // The lowest-numbered existing active window wins.
    for (int i = 0; i < kInputWindowCount; ++i)
        if (source.windows[static_cast<size_t>(i)].exists && source.windows[static_cast<size_t>(i)].active) {
            active = i;
            break;
        }
    // With no active window, the platform keyboard is reset and pending presses are dropped; the
    // published mouse is left as it was.
    if (active < 0) {
        ResetPlatformKeyboardState();
        std::lock_guard lock(g_PublishMutex);
        g_Published.activeWindow = -1;
        g_Published.keys.fill(0);
        g_Published.pressed.fill(false);
        return;
    }
    std::array<WindowMouse, kInputWindowCount> mouse;
    // Converted outside the lock, which is taken only to store the results.
    for (int i = 0; i < kInputWindowCount; ++i)
        mouse[static_cast<size_t>(i)] =
            MouseInLogicalCoordinates(i, source.windows[static_cast<size_t>(i)], source.presentation);
    std::lock_guard lock(g_PublishMutex);
    g_Published.activeWindow = active;
    // The pending presses are kept, so a press released before this publish still reaches the next
    // frame.
    g_Published.keys = source.keyboard;
    g_Published.mouse = mouse;
}

void SetSnapshotWindowsSource(SnapshotWindowsFn fn) { g_SnapshotWindows.store(fn); }

void SnapshotInput() {
    SnapshotSource source;
    int x = 0, y = 0;
    GetPlatformCursorPos(&x, &y);
    if (SnapshotWindowsFn windows = g_SnapshotWindows.load()) windows(x, y, source);
    ReadPlatformKeyboardState(source.keyboard);
    TakeInputSnapshot(source);
}

// Stores rather than adds, so with several wheel events in one frame only the last delta counts.
void FeedWheelDelta(int16_t delta) { g_WheelDelta.store(delta); }
void FeedMouseMoved() { g_MouseMoved.store(kKeyDown); }
void FeedKeyPressed(int virtualKey) {
    // Key 0 and keys of kVirtualKeyCount or above are ignored.
    if (virtualKey <= 0 || virtualKey >= kVirtualKeyCount) return;
    std::lock_guard lock(g_PublishMutex);
    g_Published.pressed[static_cast<size_t>(virtualKey)] = true;
}
void FeedTouchTap() { g_TapCountdown.store(kTapCountdownStart); }

void SetInputHooks(const InputHooks& hooks) { g_Hooks = hooks; }

void UpdateInputState(const InputFrameContext& context) {
    // The order matters: the snapshot comes first so the transitions see this frame, and the
    // auto-hide reads hold counters the mouse update has just set.
    TakePublishedSnapshot();
    UpdateMouseKeys();
    UpdateKeyboardKeys();
    if (g_Polling.joysticks) PollJoysticks();
    UpdateCursorAutoHide(context);
    if (g_Hooks.clearMinimisedActiveFlags) g_Hooks.clearMinimisedActiveFlags();
    if (g_Hooks.updateInactivityPause) g_Hooks.updateInactivityPause();
    if (g_Hooks.startRequestedWindowDrag) g_Hooks.startRequestedWindowDrag();
}

int InitJoysticks() {
    const int count = InitPlatformJoysticks();
    // The platform count is capped at kMaxJoysticks, and a count of 0 or less means none.
    g_JoystickCount = count <= 0 ? 0 : std::min(count, kMaxJoysticks);
    return g_JoystickCount > 0 ? 1 : 0;
}

void PollJoysticks() {
    for (int p = 0; p < g_JoystickCount; ++p) {
        JoystickReading r;
        // A joystick that cannot be read lets go of everything rather than keeping its last state.
        if (!ReadPlatformJoystick(p, &r)) r = JoystickReading{};
        const auto set = [&](int input, bool down) { Snapshot(JoystickKey(p, input)) = down ? kKeyDown : 0; };
        set(0, r.x < kJoystickAxisCentre);
        set(1, r.x >= kJoystickAxisCentre + 1);
        set(2, r.y < kJoystickAxisCentre);
        set(3, r.y >= kJoystickAxisCentre + 1);
        for (int b = 0; b < kJoystickButtonCount; ++b) set(4 + b, (r.buttons & (1u << b)) != 0);
        for (int input = 0; input < kJoystickKeysEach; ++input) ApplyKeyTransition(JoystickKey(p, input));
    }
}

int JoystickCount() { return g_JoystickCount; }

InputPolling GetInputPolling() { return g_Polling; }

int CmdInputOptions(const InputOptionArgs& args) {
    if (args.keyboard) g_Polling.keyboard = static_cast<uint8_t>(*args.keyboard);
    if (args.joysticks) g_Polling.joysticks = static_cast<uint8_t>(*args.joysticks);
    if (args.mouse) {
        const uint8_t was = g_Polling.mouse;
        g_Polling.mouse = static_cast<uint8_t>(*args.mouse);
        // Only a change from 1 to 0 or from 0 to 1 moves the cursor; other values leave it.
        if (was == 1 && g_Polling.mouse == 0) RequestCursorHidden();
        if (was == 0 && g_Polling.mouse == 1) RequestCursorVisible();
    }
    return 0;
}

int ActiveInputWindow() { return g_ActiveWindow; }

WindowMouse GetWindowMouse(int window) {
    if (window < 0 || window >= kInputWindowCount) return {};
    return g_Mouse[static_cast<size_t>(window)];
}

bool ValidInputKey(int key) { return key >= 0 && key < kInputKeyCount; }

int64_t GetKeyHoldCounter(int key) { return ValidInputKey(key) ? g_InputKeys.hold[static_cast<size_t>(key)] : 0; }

uint64_t GetKeyPressCounter(int key) {
    return ValidInputKey(key) ? g_InputKeys.presses[static_cast<size_t>(key)] : 0;
}

uint8_t GetKeyEdgeState(int key) { return ValidInputKey(key) ? g_InputKeys.edge[static_cast<size_t>(key)] : 0; }

void WriteKeyHoldCounter(int key, int64_t value) {
    if (!ValidInputKey(key)) return;
    const size_t k = static_cast<size_t>(key);
    // Keeps the written value's sign in line with the edge. Unless the edge is kEdgeUp, values up
    // to 0 become 0; when it is up, values of 0 and above become 0, so 5 becomes 0.
    if (g_InputKeys.edge[k] != kEdgeUp)
        g_InputKeys.hold[k] = value > 0 ? value : 0;
    else
        g_InputKeys.hold[k] = value < 0 ? value : 0;
}

void SetKeyPressCounter(int key, uint64_t value) {
    if (ValidInputKey(key)) g_InputKeys.presses[static_cast<size_t>(key)] = value;
}

void ResetInputState() {
    // Everything goes back to its start state, including the hooks and the snapshot source, and
    // then the counter ops are registered again.
    g_InputKeys = InputKeyTables{};
    {
        std::lock_guard lock(g_PublishMutex);
        g_Published = PublishedSnapshot{};
    }
    g_ActiveWindow = -1;
    g_Mouse = {};
    g_WheelDelta = 0;
    g_MouseMoved = 0;
    g_TapCountdown = 0;
    g_Polling = InputPolling{};
    g_Hooks = InputHooks{};
    g_SnapshotWindows = nullptr;
    g_JoystickCount = 0;
    RegisterCounterOps();
}
