// X11 window moves through the window manager, the aspect it keeps while the player drags the frame,
// buttons the program missed the release of, and the handler of protocol errors. libX11 is loaded
// at run time (the one SDL's X11 driver loads too), so the program needs no X11 library to start.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "platform/window/window_backend.h"

namespace {
constexpr long kMoveResizeMove = 8;  // _NET_WM_MOVERESIZE_MOVE
constexpr long kSourceApplication = 1;

struct MoveLibrary {
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XDefaultRootWindow) rootWindow = nullptr;
    decltype(&XSendEvent) sendEvent = nullptr;
    decltype(&XUngrabPointer) ungrabPointer = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&XQueryPointer) queryPointer = nullptr;
    decltype(&XAllocSizeHints) allocSizeHints = nullptr;
    decltype(&XGetWMNormalHints) getNormalHints = nullptr;
    decltype(&XSetWMNormalHints) setNormalHints = nullptr;
    decltype(&XFree) free = nullptr;
};

template <class T>
void Bind(void* lib, const char* name, T& fn) {
    fn = reinterpret_cast<T>(dlsym(lib, name));
}

const MoveLibrary& Library() {
    static MoveLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (!x11) return;
        Bind(x11, "XInternAtom", lib.internAtom);
        Bind(x11, "XDefaultRootWindow", lib.rootWindow);
        Bind(x11, "XSendEvent", lib.sendEvent);
        Bind(x11, "XUngrabPointer", lib.ungrabPointer);
        Bind(x11, "XFlush", lib.flush);
        Bind(x11, "XSetErrorHandler", lib.setErrorHandler);
        Bind(x11, "XQueryPointer", lib.queryPointer);
        Bind(x11, "XAllocSizeHints", lib.allocSizeHints);
        Bind(x11, "XGetWMNormalHints", lib.getNormalHints);
        Bind(x11, "XSetWMNormalHints", lib.setNormalHints);
        Bind(x11, "XFree", lib.free);
    });
    return lib;
}

// Tells the window that the button is up, as the server would have, so that the program no longer
// takes it for held (and takes its next press for one).
void SendButtonRelease(const MoveLibrary& lib, Display* d, Window window, Window root, unsigned button) {
    XEvent release{};
    release.xbutton.type = ButtonRelease;
    release.xbutton.window = window;
    release.xbutton.root = root;
    release.xbutton.same_screen = True;
    release.xbutton.button = button;
    release.xbutton.state = Button1Mask << (button - 1);
    lib.sendEvent(d, window, False, ButtonReleaseMask, &release);
}

// Numbers only: the texts would come from Xlib's error database, loaded and kept for good.
int LogXError(Display*, XErrorEvent* error) {
    std::fprintf(stderr, "qokari: X error %d on request %d.%d (resource 0x%lx)\n", error->error_code,
                 error->request_code, error->minor_code, error->resourceid);
    return 0;
}
}  // namespace

bool BeginX11WindowMove(void* display, unsigned long window, int rootX, int rootY) {
    const MoveLibrary& lib = Library();
    if (!display || !lib.internAtom || !lib.rootWindow || !lib.sendEvent || !lib.ungrabPointer) return false;
    Display* d = static_cast<Display*>(display);
    const Atom moveResize = lib.internAtom(d, "_NET_WM_MOVERESIZE", True);
    if (moveResize == None) return false;  // no EWMH window manager has made the atom
    // The press gave the program the pointer; the window manager takes it for the move.
    lib.ungrabPointer(d, CurrentTime);
    XEvent move{};
    move.xclient.type = ClientMessage;
    move.xclient.window = window;
    move.xclient.message_type = moveResize;
    move.xclient.format = 32;
    move.xclient.data.l[0] = rootX;
    move.xclient.data.l[1] = rootY;
    move.xclient.data.l[2] = kMoveResizeMove;
    move.xclient.data.l[3] = Button1;
    move.xclient.data.l[4] = kSourceApplication;
    const Window root = lib.rootWindow(d);
    const bool sent = lib.sendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &move) != 0;
    if (sent) {
        // The button's release goes to the window manager: tell the window it is up, or the program
        // would take the button for held until the next click.
        SendButtonRelease(lib, d, window, root, Button1);
    }
    if (lib.flush) lib.flush(d);
    return sent;
}

void ReleaseX11ButtonsNotDown(void* display, unsigned long window, unsigned buttons) {
    const MoveLibrary& lib = Library();
    if (!display || buttons == 0 || !lib.queryPointer || !lib.sendEvent) return;
    Display* d = static_cast<Display*>(display);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int down = 0;
    if (!lib.queryPointer(d, window, &root, &child, &rootX, &rootY, &x, &y, &down)) return;
    bool sent = false;
    for (unsigned button = Button1; button <= Button3; ++button) {
        if ((buttons & (1u << (button - 1))) == 0 || (down & (Button1Mask << (button - 1))) != 0) continue;
        SendButtonRelease(lib, d, window, root, button);
        sent = true;
    }
    if (sent && lib.flush) lib.flush(d);
}

void InstallX11ErrorLogger() {
    const MoveLibrary& lib = Library();
    if (lib.setErrorHandler) lib.setErrorHandler(LogXError);
}

// The aspect of the normal size hints: the window manager keeps it while the player drags the frame;
// 0 x 0 takes it away.
bool SetX11WindowAspect(void* display, unsigned long window, int width, int height) {
    const MoveLibrary& lib = Library();
    if (!lib.allocSizeHints || !lib.getNormalHints || !lib.setNormalHints || !lib.free || !lib.flush) return false;
    XSizeHints* hints = lib.allocSizeHints();
    if (!hints) return false;
    Display* d = static_cast<Display*>(display);
    long supplied = 0;
    // The other hints (position, gravity, limits) are SDL's and stay.
    if (!lib.getNormalHints(d, window, hints, &supplied)) hints->flags = 0;
    if (width > 0 && height > 0) {
        hints->flags |= PAspect;
        hints->min_aspect.x = hints->max_aspect.x = width;
        hints->min_aspect.y = hints->max_aspect.y = height;
    } else {
        hints->flags &= ~PAspect;
    }
    lib.setNormalHints(d, window, hints);
    lib.free(hints);
    lib.flush(d);
    return true;
}
