// X protocol errors on a real X display (skipped without one): a request about a window that is
// already gone is logged, and the program goes on instead of being ended by Xlib's default handler.
// Xlib keeps one handler for the whole process, and SDL's X11 driver puts its own in while its video
// starts and the one it found back when it stops, so each case brings SDL's video up or down in one
// of the program's ways first. Each runs in a child process, where Xlib's default would end it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/env_override.h"
#include "platform/system/system_info.h"
#include "platform/window/window_backend.h"

// After the tests' own headers: the X headers it brings define words such as None and Bool.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

namespace {
// An Xlib call by name: like the program, the tests link no X11 library.
template <class Fn>
Fn XCall(const char* name) {
    static void* const lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    void* fn = lib ? dlsym(lib, name) : nullptr;
    if (!fn) std::_Exit(4);
    return reinterpret_cast<Fn>(fn);
}

constexpr Window kNoSuchWindow = 0x1FFFFFFEul;

// A client message to the window; the server answers BadWindow when it is gone. With wait, the
// answer is read before this returns; otherwise whichever later call reads the connection gets it.
void SendTo(Display* display, Window window, bool wait) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.format = 32;
    XCall<decltype(&XSendEvent)>("XSendEvent")(display, window, False, NoEventMask, &event);
    if (wait) XCall<decltype(&XSync)>("XSync")(display, False);
    else XCall<decltype(&XFlush)>("XFlush")(display);
}

// The same on a connection of the test's own, which meets the process's handler just the same.
void SendToNoWindowOnOwnConnection() {
    Display* display = XCall<decltype(&XOpenDisplay)>("XOpenDisplay")(nullptr);
    if (!display) std::_Exit(5);
    SendTo(display, kNoSuchWindow, true);
    XCall<decltype(&XCloseDisplay)>("XCloseDisplay")(display);
}

struct Started {
    std::unique_ptr<WindowBackend> backend;
    PlatformWindow window = 0;
    Display* display = nullptr;  // SDL's own connection
    Window xwindow = 0;
};

Started StartWithAWindow() {
    Started s;
    s.backend = MakeSdlWindowBackend();
    if (!s.backend->Start()) std::_Exit(2);
    WindowCreateParams p;
    p.client = {0, 0, 64, 64};
    s.window = s.backend->Create(p, "x errors");
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (s.window == 0 || !SDL_GetWindowWMInfo(SDL_GetWindowFromID(s.window), &info)) std::_Exit(3);
    s.display = info.info.x11.display;
    s.xwindow = info.info.x11.window;
    return s;
}

void WhileTheWindowsRun() {
    Started s = StartWithAWindow();
    SendTo(s.display, kNoSuchWindow, true);
}

// An answer that nothing reads sooner is read as SDL closes its connection, after SDL has put back
// the handler it found at its start: so ended a game whose box, closing, had been sent SDL's wake-up.
void AnswerUnreadWhenTheWindowsStop() {
    Started s = StartWithAWindow();
    s.backend->Destroy(s.window);
    SendTo(s.display, s.xwindow, false);
    s.backend->Stop();
}

void AfterTheWindowsStopped() {
    Started s = StartWithAWindow();
    s.backend->Destroy(s.window);
    s.backend->Stop();
    SendToNoWindowOnOwnConnection();
}

// Start-up asks about the desktop (SDL's video up and down again) before any window exists.
void AfterTheDesktopWasAskedAbout() {
    QueryDesktop();
    SendToNoWindowOnOwnConnection();
}

struct Case {
    const char* name;
    void (*run)();
};
constexpr Case kCases[] = {
    {"while the windows run", WhileTheWindowsRun},
    {"answer unread when the windows stop", AnswerUnreadWhenTheWindowsStop},
    {"after the windows stopped", AfterTheWindowsStopped},
    {"after the desktop was asked about", AfterTheDesktopWasAskedAbout},
};

// Ends the process with status 0 if it is still running after the case.
void RunThenExit(const Case& c) {
    c.run();
    // Without checking for leaks: SDL's D-Bus connection is not ours to free here.
    std::_Exit(0);
}
}  // namespace

TEST(DesktopX11Errors, ARequestAboutAGoneWindowIsLoggedAndTheProgramGoesOn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    EnvOverride headless("QOKARI_HEADLESS", nullptr);
    EnvOverride driver("SDL_VIDEODRIVER", "x11");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(RunThenExit(c), ::testing::ExitedWithCode(0), "X error");
    }
}
