// The headless window backend's state, for tests: fake monitors and work area, the windows with
// everything asked of them, the last picture presented to each, and events injected as if the
// player had acted. The state outlives InitWindowSystem/ShutdownWindowSystem so that a test can
// look at a run after it ended; ResetHeadlessWindows starts afresh.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/window_system.h"

struct HeadlessWindowRecord {
    PlatformWindow id = 0;
    WindowStyle style;
    std::string captionUtf8;
    ScreenRect client;
    int aspectWidth = 0, aspectHeight = 0;  // the aspect the desktop is asked to keep while sizing
    bool exists = false;  // false once destroyed
    bool shown = false;
    bool minimized = false;
    bool maximized = false;
    bool topmost = false;
    ScreenRect restoredClient;  // the client area before a maximise
    int raiseCount = 0;   // RaisePlatformWindow calls
    int flashCount = 0;   // FlashPlatformWindow calls
    int dragCount = 0;    // BeginPlatformWindowDrag calls (moves started)
    std::optional<std::vector<ShapeRect>> shape;  // the last shape set
    int presentCount = 0;
    // The last presented picture: BGRA, tightly packed (width x 4 bytes per row), and where it went.
    std::vector<uint8_t> picture;
    int pictureWidth = 0;
    int pictureHeight = 0;
    ScreenRect presentDest;
    bool fullScreen = false;
    std::optional<DisplayMode> fullScreenMode;  // the mode switched to; none for desktop full screen
    ScreenRect windowedClient;                  // where the window goes back to when it leaves
};

// The cursor last set: a system shape, or a picture with its hotspot.
struct HeadlessCursorRecord {
    bool color = false;
    SystemCursor shape = SystemCursor::Arrow;
    int width = 0, height = 0, hotX = 0, hotY = 0;
    std::vector<uint8_t> picture;  // BGRA, width x 4 bytes per row
};

// Monitors (the primary first) and the primary's work area. Default: one 1920x1080 monitor with a
// 1920x1040 work area.
void SetHeadlessMonitors(std::vector<ScreenRect> monitors, std::optional<ScreenRect> workArea);
// What a frame adds (framed windows; frameless ones get none). Default: 8, 31, 8, 8.
void SetHeadlessFrameExtents(FrameExtents framed);
// The modes of a monitor. Default for each monitor: its own size, 1280x720, 1024x768 and 800x600,
// all at 32 bits per pixel and 60 Hz. While a window is full screen with a mode, its monitor
// reports the mode's size.
void SetHeadlessDisplayModes(int monitor, std::vector<DisplayMode> modes);
// Makes the system refuse full screen (true) or allow it again.
void SetHeadlessFullScreenRefused(bool refuse);
HeadlessCursorRecord HeadlessCursor();
// Whether typed text is being delivered (SetPlatformTextInput).
bool HeadlessTextInputOn();
// The text-input area last given (SetPlatformTextInputArea), with its window; none before the first.
struct HeadlessTextInputArea {
    PlatformWindow window = 0;
    ScreenRect client;
};
std::optional<HeadlessTextInputArea> HeadlessTextInputAreaSet();
// Makes the next window creations fail (true) or succeed again.
void SetHeadlessWindowCreationFails(bool fail);

std::vector<HeadlessWindowRecord> HeadlessWindows();  // every window created since the reset
std::optional<HeadlessWindowRecord> HeadlessWindow(PlatformWindow id);
// One line per call made of the backend ("create 1", "show 1 1", "present 1 640x480", ...).
std::vector<std::string> HeadlessWindowCalls();

// Queues an event as if the system had produced it (any thread). A mouse event of a window also
// puts the pointer (SetHeadlessCursorPos) where it happened.
void InjectWindowEvent(WindowEvent event);

// Forgets windows, calls and injected events and restores the default monitors and frame.
void ResetHeadlessWindows();
