// What the window manager is told about a box that has an owner, before the box maps: a dialog,
// transient for the owner and modal to it, so it is stacked above the owner (full screen included),
// takes the focus and gives it back to no click on the owner. The windows of the desktop's dialog
// program are told the same once they map. libX11 is the one SDL's X11 driver loaded; its calls are
// looked up there.
#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "platform/dialogs/dialog_owner_x11.h"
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
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XDefaultRootWindow) defaultRootWindow = nullptr;
    decltype(&XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&XGetTransientForHint) getTransientForHint = nullptr;
    decltype(&XFree) free = nullptr;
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
        Bind(x11, "XOpenDisplay", lib.openDisplay);
        Bind(x11, "XCloseDisplay", lib.closeDisplay);
        Bind(x11, "XDefaultRootWindow", lib.defaultRootWindow);
        Bind(x11, "XGetWindowProperty", lib.getWindowProperty);
        Bind(x11, "XGetTransientForHint", lib.getTransientForHint);
        Bind(x11, "XFree", lib.free);
    });
    return lib;
}

bool CanAdopt(const DialogLibrary& lib) {
    return lib.internAtom && lib.setTransientForHint && lib.flush && lib.openDisplay && lib.closeDisplay &&
           lib.defaultRootWindow && lib.getWindowProperty && lib.getTransientForHint && lib.free;
}

// The 32-bit items of a window property (window ids, a process id); empty when it is absent.
std::vector<unsigned long> PropertyItems(const DialogLibrary& lib, Display* d, Window w, Atom property, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (lib.getWindowProperty(d, w, property, 0, 4096, False, type, &actualType, &format, &count, &after, &data) ==
            Success &&
        data && actualType == type && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);  // Xlib widens format 32 to long
        items.assign(values, values + count);
    }
    if (data) lib.free(data);
    return items;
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

X11DialogAdopter::X11DialogAdopter(unsigned long owner) : owner_(owner) {
    const DialogLibrary& lib = Library();
    if (CanAdopt(lib)) display_ = lib.openDisplay(nullptr);
}

X11DialogAdopter::~X11DialogAdopter() {
    if (display_) Library().closeDisplay(static_cast<Display*>(display_));
}

void X11DialogAdopter::Adopt(long pid) {
    // Once its window is owned the program is left alone: a window that goes while it is looked at
    // costs an X error, and the program's later windows (a question over its chooser) are its own.
    if (!display_ || done_) return;
    const DialogLibrary& lib = Library();
    Display* d = static_cast<Display*>(display_);
    // The window manager's list of the top-level windows it manages (mapped ones).
    const Atom clientList = lib.internAtom(d, "_NET_CLIENT_LIST", True);
    const Atom wmPid = lib.internAtom(d, "_NET_WM_PID", True);
    if (clientList == None || wmPid == None) return;
    bool changed = false;
    for (unsigned long w : PropertyItems(lib, d, lib.defaultRootWindow(d), clientList, XA_WINDOW)) {
        const std::vector<unsigned long> owners = PropertyItems(lib, d, w, wmPid, XA_CARDINAL);
        if (owners.empty() || static_cast<long>(owners[0]) != pid) continue;
        done_ = true;
        Window parent = 0;
        if (lib.getTransientForHint(d, w, &parent)) continue;  // attached as asked
        lib.setTransientForHint(d, w, owner_);
        changed = true;
    }
    if (changed) lib.flush(d);
}
