// A box window's keyboard focus on the X server's clock. libX11 and libXi are the ones SDL's X11
// driver loaded; their calls are looked up there.
#include "platform/dialogs/box_focus_x11.h"

#include <dlfcn.h>

#include <mutex>

// After our own headers: the X headers define words such as None and Bool.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace {
// The XInput 2 version SDL asks for; a client may not ask for a lower one after it.
constexpr int kInputMajor = 2;
constexpr int kInputMinor = 2;
constexpr unsigned kFirstWheelButton = 4;
constexpr unsigned kLastWheelButton = 7;

struct FocusLibrary {
    decltype(&XQueryExtension) queryExtension = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XIQueryVersion) queryVersion = nullptr;
    decltype(&XISelectEvents) selectEvents = nullptr;
};

template <class T>
void Bind(void* lib, const char* name, T& fn) {
    fn = reinterpret_cast<T>(dlsym(lib, name));
}

const FocusLibrary& Library() {
    static FocusLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        void* xi = dlopen("libXi.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (!x11 || !xi) return;
        Bind(x11, "XQueryExtension", lib.queryExtension);
        Bind(x11, "XFlush", lib.flush);
        Bind(xi, "XIQueryVersion", lib.queryVersion);
        Bind(xi, "XISelectEvents", lib.selectEvents);
    });
    return lib;
}

// Whether server time a comes before b on the wrapping clock.
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(b - a) > 0; }
}  // namespace

void FocusTimeline::Change(uint32_t time, bool focused) {
    changes_.push_back({time, focused});
    if (changes_.size() > kKeptChanges) changes_.pop_front();
}

bool FocusTimeline::FocusedAt(uint32_t time) const {
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it)
        if (Before(it->time, time)) return it->focused;
    return false;
}

bool X11BoxFocus::Watch(void* display, unsigned long window) {
    const FocusLibrary& lib = Library();
    if (!display || !lib.queryExtension || !lib.queryVersion || !lib.selectEvents) return false;
    Display* d = static_cast<Display*>(display);
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!lib.queryExtension(d, "XInputExtension", &opcode, &firstEvent, &firstError)) return false;
    int major = kInputMajor, minor = kInputMinor;
    if (lib.queryVersion(d, &major, &minor) != Success || major < kInputMajor) return false;
    unsigned char bits[XIMaskLen(XI_FocusOut)] = {};
    XISetMask(bits, XI_FocusIn);
    XISetMask(bits, XI_FocusOut);
    // A mask of its own (every device): SDL's mask for the master devices on the window stays.
    XIEventMask mask{XIAllDevices, sizeof bits, bits};
    if (lib.selectEvents(d, window, &mask, 1) != Success) return false;
    if (lib.flush) lib.flush(d);
    window_ = window;
    inputOpcode_ = opcode;
    return true;
}

void X11BoxFocus::Note(const void* xevent) {
    const auto* e = static_cast<const XEvent*>(xevent);
    const XGenericEventCookie& cookie = e->xcookie;
    if (inputOpcode_ < 0 || e->type != GenericEvent || cookie.extension != inputOpcode_ || !cookie.data) return;
    if (cookie.evtype != XI_FocusIn && cookie.evtype != XI_FocusOut) return;
    const auto* focus = static_cast<const XIFocusInEvent*>(cookie.data);
    if (focus->event != window_) return;
    // A keyboard grab (the window manager's window switcher) moves no focus until it ends.
    if (focus->mode != XINotifyNormal && focus->mode != XINotifyWhileGrabbed) return;
    // Focus gone to a window inside this one is still this one's.
    if (cookie.evtype == XI_FocusOut && focus->detail == XINotifyInferior) return;
    timeline_.Change(static_cast<uint32_t>(focus->time), cookie.evtype == XI_FocusIn);
}

std::optional<bool> X11BoxFocus::PressWhileFocused(const void* xevent) const {
    const auto* e = static_cast<const XEvent*>(xevent);
    if (inputOpcode_ < 0 || e->type != ButtonPress || e->xbutton.window != window_) return std::nullopt;
    if (e->xbutton.button >= kFirstWheelButton && e->xbutton.button <= kLastWheelButton) return std::nullopt;
    return timeline_.FocusedAt(static_cast<uint32_t>(e->xbutton.time));
}
