// Top-level windows, their events and the presentation of BGRA pictures into them.
//
// Two backends: SDL2 (X11) and a headless one that keeps every window in memory (see
// window_headless.h). IsHeadless() decides when InitWindowSystem runs.
//
// SDL video runs on one thread, the window thread (the program's main thread). Every function
// below may be called from any thread: a call from another thread is handed to the window thread
// and waits there until it has run (see window_requests.h), so the window thread must keep serving
// requests whenever it waits for another thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_event.h"

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// What a window's frame adds around its client area.
struct FrameExtents {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

struct WindowStyle {
    bool framed = true;       // caption and borders; false: a bare popup
    bool resizable = false;   // the player may drag the borders
    bool topmost = false;     // kept above other windows
    bool toolWindow = false;  // no taskbar entry
    bool operator==(const WindowStyle&) const = default;
};

struct WindowCreateParams {
    std::string captionSjis;   // Shift-JIS; converted to UTF-8 here
    ScreenRect client;         // client area in screen coordinates
    WindowStyle style;
    // While the player sizes a resizable window, the desktop keeps its client area at this
    // width : height (0 x 0: any shape).
    int aspectWidth = 0, aspectHeight = 0;
};

// An event with its kind, window and numbers.
inline WindowEvent MakeWindowEvent(WindowEventKind kind, PlatformWindow window, int a = 0, int b = 0, int c = 0,
                                   int d = 0) {
    WindowEvent e;
    e.kind = kind;
    e.window = window;
    e.a = a;
    e.b = b;
    e.c = c;
    e.d = d;
    return e;
}

// A BGRA picture, rows top-down, stride bytes apart.
struct PresentImage {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;
};

// One rectangle of a window shape: [left, right) x [top, bottom) in client pixels.
struct ShapeRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ShapeRect&) const = default;
};

// Starts the backend on the calling thread, which becomes the window thread. Returns false when the
// real backend cannot start (no display); the caller reports it. A second call does nothing.
bool InitWindowSystem();
// Destroys every window left and stops the backend; on the window thread.
void ShutdownWindowSystem();
bool WindowSystemStarted();
bool WindowSystemHeadless();

// Monitors in screen coordinates, the primary first; never empty once started.
std::vector<ScreenRect> ListMonitors();
// The primary monitor's area without task bars and docks; nothing when it cannot be read.
std::optional<ScreenRect> GetWorkArea();
// The index of the monitor that holds the point, else the nearest one.
int MonitorIndexAt(int x, int y);
// What a frame of that style adds to a client area (zero when frameless or not known yet).
FrameExtents GetFrameExtents(const WindowStyle& style);

// One display mode of a monitor.
struct DisplayMode {
    int width = 0, height = 0;
    int bitsPerPixel = 0;  // bytes per pixel x 8, as the desktop depth is measured
    int refreshHz = 0;
    bool operator==(const DisplayMode&) const = default;
};
// The modes a monitor offers, in the system's order; empty when the monitor is unknown.
std::vector<DisplayMode> ListDisplayModes(int monitor);

// Creates a hidden window; 0 on failure.
PlatformWindow CreatePlatformWindow(const WindowCreateParams& params);
void DestroyPlatformWindow(PlatformWindow window);
bool PlatformWindowExists(PlatformWindow window);
void ShowPlatformWindow(PlatformWindow window, bool show);
// Minimises, maximises or restores (from either) a window, as its caption buttons would; the
// desktop then reports the change as an event.
enum class WindowSizeState : uint8_t { Minimize, Maximize, Restore };
void SetPlatformWindowSizeState(PlatformWindow window, WindowSizeState state);
// Stacking: kept above every other window (or not), on top of the normal windows, at the bottom, or
// directly behind another window of the program. The window is not activated.
enum class WindowZOrder : uint8_t { Topmost, NotTopmost, Top, Bottom, Behind };
void SetPlatformWindowZOrder(PlatformWindow window, WindowZOrder order, PlatformWindow behind = 0);
// Restores a minimised window and brings it to the front.
void RaisePlatformWindow(PlatformWindow window);
void SetPlatformWindowCaption(PlatformWindow window, std::string_view captionSjis);
void MovePlatformWindow(PlatformWindow window, int clientX, int clientY);
void ResizePlatformWindow(PlatformWindow window, int clientWidth, int clientHeight);
std::optional<ScreenRect> GetPlatformWindowClientRect(PlatformWindow window);
void SetPlatformWindowStyle(PlatformWindow window, const WindowStyle& style);
// The aspect the desktop keeps while the player sizes the window, as WindowCreateParams gives it at
// creation (0 x 0: any shape).
void SetPlatformWindowAspect(PlatformWindow window, int width, int height);
// Draws attention to the window count times; false when the desktop offers no way to.
bool FlashPlatformWindow(PlatformWindow window, int count);
// Starts moving the window with the pointer, as a drag of its caption does, while the left button
// stays down; false when the button is already up or the desktop offers no such move.
bool BeginPlatformWindowDrag(PlatformWindow window);
// Limits the visible part of the window to the union of the rectangles; false when the desktop
// cannot shape windows.
bool SetPlatformWindowShape(PlatformWindow window, std::span<const ShapeRect> rects, int width, int height);

// Full screen on a monitor: with a mode, the monitor switches to it (a real mode change); without,
// the window covers the monitor at the desktop's own mode. The window loses its frame while full
// screen and gets back its frame, place and size when it leaves. False when the system refused.
bool EnterPlatformFullScreen(PlatformWindow window, int monitor, const std::optional<DisplayMode>& mode);
void LeavePlatformFullScreen(PlatformWindow window);

// The shapes of the system cursor.
enum class SystemCursor : uint8_t {
    Arrow, IBeam, Wait, Cross, UpArrow, SizeNwse, SizeNesw, SizeWe, SizeNs, SizeAll, No, Hand, AppStarting, Help,
};
// The cursor over every window of the program: a system shape, or a picture (BGRA, its alpha gives
// the shape) with its hotspot. SetPlatformColorCursor copies the picture; false when the system
// cannot make the cursor (the old one stays).
void SetPlatformSystemCursor(SystemCursor shape);
bool SetPlatformColorCursor(const PresentImage& image, int hotX, int hotY);
// Puts the pointer at a point in screen coordinates.
void WarpPlatformCursor(int screenX, int screenY);

// Typed text: while on, the system (with its input method) delivers what the player types as
// TextInput events. Off when the window system starts.
void SetPlatformTextInput(bool on);
// Where the typing goes, in the window's client coordinates: the input method opens its candidates
// there. It moves with the window.
void SetPlatformTextInputArea(PlatformWindow window, ScreenRect client);

// Shows image in the client area at dest (scaled when the sizes differ); the rest of the client
// area is black. The picture is copied before the call returns.
bool PresentPlatformWindow(PlatformWindow window, const PresentImage& image, ScreenRect dest);

// Events. Poll on the window thread; Post from any thread (it wakes a waiting window thread).
bool PollWindowEvent(WindowEvent* event);
void PostWindowEvent(WindowEvent event);
// The window thread waits up to timeoutMs for an event or a request, serving requests meanwhile.
void WaitWindowEventOrRequest(uint32_t timeoutMs);
