// Private to platform/window: the two backends behind window_system.h. Every member runs on the
// window thread (the front end routes calls there), except where noted.
#pragma once
#include <memory>

#include "platform/window/window_system.h"

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual bool Headless() const = 0;

    virtual std::vector<ScreenRect> Monitors() = 0;
    virtual std::optional<ScreenRect> WorkArea() = 0;
    virtual FrameExtents Frame(const WindowStyle& style) = 0;

    virtual PlatformWindow Create(const WindowCreateParams& params, const std::string& captionUtf8) = 0;
    virtual void Destroy(PlatformWindow window) = 0;
    virtual bool Exists(PlatformWindow window) = 0;
    virtual void Show(PlatformWindow window, bool show) = 0;
    virtual void Raise(PlatformWindow window) = 0;
    virtual void SetSizeState(PlatformWindow window, WindowSizeState state) = 0;
    virtual void SetZOrder(PlatformWindow window, WindowZOrder order, PlatformWindow behind) = 0;
    virtual void SetCaption(PlatformWindow window, const std::string& captionUtf8) = 0;
    virtual void Move(PlatformWindow window, int x, int y) = 0;
    virtual void Resize(PlatformWindow window, int width, int height) = 0;
    virtual std::optional<ScreenRect> ClientRect(PlatformWindow window) = 0;
    virtual void SetStyle(PlatformWindow window, const WindowStyle& style) = 0;
    virtual void SetAspect(PlatformWindow window, int width, int height) = 0;
    virtual bool Flash(PlatformWindow window, int count) = 0;
    virtual bool BeginDrag(PlatformWindow window) = 0;
    virtual bool SetShape(PlatformWindow window, std::span<const ShapeRect> rects, int width, int height) = 0;
    virtual std::vector<DisplayMode> Modes(int monitor) = 0;
    virtual bool EnterFullScreen(PlatformWindow window, int monitor, const std::optional<DisplayMode>& mode) = 0;
    virtual void LeaveFullScreen(PlatformWindow window) = 0;
    virtual void SetSystemCursor(SystemCursor shape) = 0;
    virtual bool SetColorCursor(const PresentImage& image, int hotX, int hotY) = 0;
    virtual void WarpCursor(int x, int y) = 0;
    virtual void SetTextInput(bool on) = 0;
    virtual void SetTextInputArea(PlatformWindow window, ScreenRect client) = 0;
    virtual bool Present(PlatformWindow window, const PresentImage& image, ScreenRect dest) = 0;

    // Moves whatever the system has queued into the front end's queue (window thread).
    virtual void PumpSystemEvents() = 0;
};

std::unique_ptr<WindowBackend> MakeSdlWindowBackend();
std::unique_ptr<WindowBackend> MakeHeadlessWindowBackend();

// Called by a backend for each event it produces (window thread).
void QueueBackendEvent(WindowEvent event);

// X11 window shapes through the shape extension, loaded at run time (false when absent).
bool ShapeX11Window(void* display, unsigned long window, std::span<const ShapeRect> rects);
// X11: the window manager keeps the client area at width : height while the player drags the
// frame (0 x 0: any shape). False without libX11.
bool SetX11WindowAspect(void* display, unsigned long window, int width, int height);
// X11: the window manager moves the window with the pointer from the root point (the left button
// is down); the program's own hold of the pointer and of the button is let go. False without an
// EWMH window manager or libX11.
bool BeginX11WindowMove(void* display, unsigned long window, int rootX, int rootY);
// X11: of the buttons 1 to 3 (bit b - 1 for button b) that the program takes for down, those the
// server reads up get their release sent to the window: a release that went to another program's
// window (a dialog that mapped under the pointer) is not missed.
void ReleaseX11ButtonsNotDown(void* display, unsigned long window, unsigned buttons);
// X11: protocol errors are logged instead of ending the program (Xlib's default). Xlib keeps one
// handler for the process; StartSdlVideo puts this one in.
void InstallX11ErrorLogger();
// X11 stacking without activation, through the window manager: on top of the normal windows, at
// the bottom, or directly below the sibling. False when libX11 lacks the call.
enum class X11Stacking : uint8_t { Top, Bottom, Behind };
bool RestackX11Window(void* display, unsigned long window, X11Stacking where, unsigned long sibling);


