// X protocol errors on a real X display (skipped without one): a request about a window that is
// already gone is logged, and the program goes on instead of being ended by Xlib's default handler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/env_override.h"
#include "platform/window/window_backend.h"

// After the tests' own headers: the X headers it brings define words such as None and Bool.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

namespace {
// Opens a window on the display, asks the server about a window id that names no window (it
// answers BadWindow) and ends the process with status 0 if it is still running then.
void AskAboutAGoneWindowThenExit() {
    EnvOverride driver("SDL_VIDEODRIVER", "x11");
    std::unique_ptr<WindowBackend> backend = MakeSdlWindowBackend();
    if (!backend->Start()) std::_Exit(2);
    WindowCreateParams p;
    p.client = {0, 0, 64, 64};
    const PlatformWindow window = backend->Create(p, "x errors");
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == 0 || !SDL_GetWindowWMInfo(SDL_GetWindowFromID(window), &info)) std::_Exit(3);
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    using SendEventFn = int (*)(void*, unsigned long, int, long, void*);
    using SyncFn = int (*)(void*, int);
    auto sendEvent = x11 ? reinterpret_cast<SendEventFn>(dlsym(x11, "XSendEvent")) : nullptr;
    auto sync = x11 ? reinterpret_cast<SyncFn>(dlsym(x11, "XSync")) : nullptr;
    if (!sendEvent || !sync) std::_Exit(4);
    long event[24] = {33};  // a client message
    sendEvent(info.info.x11.display, 0x1FFFFFFEul, 0, 0, event);
    sync(info.info.x11.display, 0);
    // Without checking for leaks: SDL's D-Bus connection is not ours to free here.
    std::_Exit(0);
}
}  // namespace

TEST(X11Errors, ARequestAboutAGoneWindowIsLoggedAndTheProgramGoesOn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AskAboutAGoneWindowThenExit(), ::testing::ExitedWithCode(0), "X error");
}
