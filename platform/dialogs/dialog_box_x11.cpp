// What the window manager is told about a box that has an owner, before the box maps: a dialog,
// transient for the owner and modal to it, so it is stacked above the owner (full screen included),
// takes the focus and gives it back to no click on the owner. libX11 is the one SDL's X11 driver
// loaded; its calls are looked up there.
#include <dlfcn.h>

#include <mutex>

#include "platform/dialogs/message_box_backends.h"

// After our own headers: the X headers define words such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
struct DialogLibrary {
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XChangeProperty) changeProperty = nullptr;
    decltype(&XSetTransientForHint) setTransientForHint = nullptr;
    decltype(&XFlush) flush = nullptr;
};

template <class T>
void Bind(void* lib, const char* name, T& fn) {
    fn = reinterpret_cast<T>(dlsym(lib, name));
}

const DialogLibrary& Library() {
    static DialogLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (!x11) return;
        Bind(x11, "XInternAtom", lib.internAtom);
        Bind(x11, "XChangeProperty", lib.changeProperty);
        Bind(x11, "XSetTransientForHint", lib.setTransientForHint);
        Bind(x11, "XFlush", lib.flush);
    });
    return lib;
}
}  // namespace

bool MarkX11OwnedDialog(void* display, unsigned long box, unsigned long owner) {
    const DialogLibrary& lib = Library();
    if (!display || !lib.internAtom || !lib.changeProperty || !lib.setTransientForHint) return false;
    Display* d = static_cast<Display*>(display);
    lib.setTransientForHint(d, box, owner);
    Atom type = lib.internAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    lib.changeProperty(d, box, lib.internAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                       reinterpret_cast<unsigned char*>(&type), 1);
    // Added to the states SDL set (above others), read by the window manager when the box maps.
    Atom modal = lib.internAtom(d, "_NET_WM_STATE_MODAL", False);
    lib.changeProperty(d, box, lib.internAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
                       reinterpret_cast<unsigned char*>(&modal), 1);
    if (lib.flush) lib.flush(d);
    return true;
}
