// X11: the window manager keeps a window's aspect while the player drags its frame (the aspect of
// the normal size hints). libX11 is loaded at run time, as the other X11 helpers load it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <mutex>

#include "platform/window/window_backend.h"

namespace {
struct AspectLibrary {
    decltype(&XAllocSizeHints) allocSizeHints = nullptr;
    decltype(&XGetWMNormalHints) getNormalHints = nullptr;
    decltype(&XSetWMNormalHints) setNormalHints = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XFlush) flush = nullptr;
};

template <class T>
void Bind(void* lib, const char* name, T& fn) {
    fn = reinterpret_cast<T>(dlsym(lib, name));
}

const AspectLibrary& Library() {
    static AspectLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (!x11) return;
        Bind(x11, "XAllocSizeHints", lib.allocSizeHints);
        Bind(x11, "XGetWMNormalHints", lib.getNormalHints);
        Bind(x11, "XSetWMNormalHints", lib.setNormalHints);
        Bind(x11, "XFree", lib.free);
        Bind(x11, "XFlush", lib.flush);
    });
    return lib;
}
}  // namespace

bool SetX11WindowAspect(void* display, unsigned long window, int width, int height) {
    const AspectLibrary& lib = Library();
    if (!lib.allocSizeHints || !lib.getNormalHints || !lib.setNormalHints || !lib.free || !lib.flush) return false;
    XSizeHints* hints = lib.allocSizeHints();
    if (!hints) return false;
    Display* d = static_cast<Display*>(display);
    long supplied = 0;
    // The other hints (position, gravity, limits) are SDL's and stay.
    if (!lib.getNormalHints(d, window, hints, &supplied)) hints->flags = 0;
    hints->flags |= PAspect;
    hints->min_aspect.x = hints->max_aspect.x = width;
    hints->min_aspect.y = hints->max_aspect.y = height;
    lib.setNormalHints(d, window, hints);
    lib.free(hints);
    lib.flush(d);
    return true;
}
