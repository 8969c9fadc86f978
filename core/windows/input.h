// Input as the scripts see it: 1024 keys, each with a hold counter (frames down, positive, or up,
// negative) and a press counter, fed by the keyboard, the mouse (buttons, wheel, movement), up to
// 16 joysticks and touch taps.
//
// Threads: the main (window) thread takes a snapshot every loop turn and publishes it; the thread
// that runs frames (the game thread in thread mode) takes the latest published snapshot in
// UpdateInputState and alone touches the counters. The window procedure feeds the wheel, the
// movement and touch taps from the main thread through the Feed functions.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/input/virtual_key_table.h"

constexpr int kInputKeyCount = 1024;
constexpr int kInputWindowCount = 4;  // the screen windows
constexpr int kWatchedKeyCount = 117;
constexpr int kMaxJoysticks = 16;
constexpr int kJoystickFirstKey = 384;
constexpr int kJoystickKeysEach = 36;  // left, right, up, down, buttons 1..32
constexpr int kJoystickButtonCount = 32;

// Pseudo keys of the mouse, at the virtual-key codes of the buttons.
constexpr int kKeyAnyWatched = 0;
constexpr int kKeyMouseLeft = 1, kKeyMouseRight = 2, kKeyCancel = 3, kKeyMouseMiddle = 4;
constexpr int kKeyWheelAway = 5, kKeyWheelToward = 6;  // also the side buttons' codes
constexpr int kKeyMouseMoved = 7;

constexpr uint8_t kKeyDown = 0x80;  // the snapshot's down bit
constexpr uint8_t kEdgeUp = 0, kEdgeDown = 2;

// Key index of joystick input j (0 left, 1 right, 2 up, 3 down, 4 + b button b + 1).
constexpr int JoystickKey(int joystick, int input) {
    return kJoystickFirstKey + kJoystickKeysEach * joystick + input;
}

// The keyboard keys that get transitions, in the order they are polled.
extern const std::array<uint8_t, kWatchedKeyCount> kWatchedKeys;

// Per key: snapshot byte, edge state (0 up, 2 down), hold counter, press counter.
struct InputKeyTables {
    std::array<uint8_t, kInputKeyCount> snapshot{};
    std::array<uint8_t, kInputKeyCount> edge{};
    std::array<int64_t, kInputKeyCount> hold{};
    std::array<uint64_t, kInputKeyCount> presses{};
};
// Touched only by the thread that runs frames.
extern InputKeyTables g_InputKeys;

// The transition table: chosen by edge state + down bit (0 up/up, 1 up/down, 2 down/up, 3 down/down).
using KeyCounterOp = void (*)(int key);
void KeyCounterDec(int key);
void KeyStatePress(int key);
void KeyStateReset(int key);
void KeyCounterInc(int key);
void RegisterCounterOps();
// Runs the operation that the key's edge state and snapshot byte choose.
void ApplyKeyTransition(int key);

// The mouse in one window's logical coordinates.
struct WindowMouse {
    int32_t x = 0, y = 0;
    uint8_t outside = 1;     // outside the logical area
    uint8_t farOutside = 1;  // also outside the area grown by the presentation margin
    bool operator==(const WindowMouse&) const = default;
};

// What the snapshot reads of one screen window.
struct SnapshotWindow {
    bool exists = false;  // the window has been created
    bool active = false;
    int32_t cursorClientX = 0, cursorClientY = 0;  // the pointer in client coordinates
    int32_t logicalWidth = 0, logicalHeight = 0;
};

// The main window's picture inside its client area (letterbox offset and drawn size).
struct SnapshotPresentation {
    int32_t offsetX = 0, offsetY = 0;
    int32_t width = 0, height = 0;
};

struct SnapshotSource {
    std::array<SnapshotWindow, kInputWindowCount> windows{};
    SnapshotPresentation presentation;
    std::array<uint8_t, kVirtualKeyCount> keyboard{};  // keyboard state, bit 7 = down
};

// The logical position of a client point: the main window (index 0) takes off the presentation
// offset and scales by logical / presented size; the flags follow.
WindowMouse MouseInLogicalCoordinates(int index, const SnapshotWindow& window, const SnapshotPresentation& p);

// Main thread, every loop turn: the active window (the first whose active flag is set), the
// keyboard and the mouse positions, published for the next frame. With no active window every key
// reads up, the platform keyboard state is cleared and the mouse positions stay.
void TakeInputSnapshot(const SnapshotSource& source);

// The window layer's part of the snapshot: for each screen window whether it exists and is active,
// the pointer (given in screen coordinates) in its client coordinates and its logical size, and the
// main window's presentation.
using SnapshotWindowsFn = void (*)(int cursorScreenX, int cursorScreenY, SnapshotSource& source);
void SetSnapshotWindowsSource(SnapshotWindowsFn fn);

// Main thread, every loop turn before a frame: reads the keyboard and the pointer from the
// platform, the windows from the window layer, and takes the snapshot.
void SnapshotInput();

// From the window procedure (main thread), between frames.
void FeedWheelDelta(int16_t delta);  // the turn of the last wheel message
void FeedMouseMoved();
// A touch tap: the left button reads down in the second frame after it and up in the third.
void FeedTouchTap();
// A key or mouse button (at its virtual-key code) that the event stream saw go down: it reads as
// down in the next frame even when it was let go before the state was read.
void FeedKeyPressed(int virtualKey);

// The frame's facts that the auto-hide reads.
struct InputFrameContext {
    uint32_t frameTimeStamp = 0;          // the time the last pacing step settled on
    bool fullScreenMenuBarShown = false;  // the menu bar of full screen is out
};

// Steps of the frame's input update that belong to the window layer and the scheduler; each runs
// when set.
struct InputHooks {
    void (*clearMinimisedActiveFlags)() = nullptr;  // a minimised window is not active
    void (*updateInactivityPause)() = nullptr;      // the pause while the main window is inactive
    void (*startRequestedWindowDrag)() = nullptr;   // a script asked to drag a window by its caption
};
void SetInputHooks(const InputHooks& hooks);

// The frame thread, once per frame: mouse keys, wheel and movement, watched keys, joysticks, the
// cursor's auto-hide, then the hooks.
void UpdateInputState(const InputFrameContext& context);

// Joysticks. InitJoysticks opens them (1 when at least one exists, else 0); PollJoysticks reads
// each and runs its 36 transitions. A joystick that cannot be read reads centred with no button.
int InitJoysticks();
void PollJoysticks();
int JoystickCount();

// The polling switches: mouse and keyboard start on, joysticks off.
struct InputPolling {
    uint8_t mouse = 1;
    uint8_t keyboard = 1;
    uint8_t joysticks = 0;
};
InputPolling GetInputPolling();

// Script command slot 49 once its arguments are fetched: id 0 keyboard polling, id 1 joystick
// polling, id 2 mouse polling (1 -> 0 queues the cursor hidden, 0 -> 1 shown). Returns 0.
struct InputOptionArgs {
    std::optional<int64_t> keyboard;
    std::optional<int64_t> joysticks;
    std::optional<int64_t> mouse;
};
int CmdInputOptions(const InputOptionArgs& args);

// Read by the reserved variables (frame thread).
int ActiveInputWindow();  // -1 when no screen window is active
WindowMouse GetWindowMouse(int window);
bool ValidInputKey(int key);
int64_t GetKeyHoldCounter(int key);
uint64_t GetKeyPressCounter(int key);
uint8_t GetKeyEdgeState(int key);
// A script's write to a hold counter: while the key is down it keeps only positive values, while
// it is up only negative ones; anything else stores 0.
void WriteKeyHoldCounter(int key, int64_t value);
void SetKeyPressCounter(int key, uint64_t value);

// Everything back to a fresh start (tables zeroed, switches and hooks as at start, no joystick).
void ResetInputState();
