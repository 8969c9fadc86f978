// Window shapes on X11 through the shape extension. libXext is loaded when first needed, so a
// system without it only loses shaped windows.
#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "platform/window/window_backend.h"

namespace {
// The extension's own layout of a rectangle and the constants of a bounding-shape replacement.
struct XRect {
    // Mirrors the extension's rectangle layout, because the vector's buffer goes straight to
    // XShapeCombineRectangles; the client coordinates are narrowed to short and the sizes to
    // unsigned short when the rectangles are built below.
    short x, y;
    unsigned short width, height;
};
// The request replaces the bounding shape (the shape kind and the set operation), and the
// rectangles carry no ordering promise, so the server takes them in any order.
constexpr int kShapeBounding = 0;
constexpr int kShapeSet = 0;
constexpr int kUnsorted = 0;

using CombineRectanglesFn = void (*)(void*, unsigned long, int, int, int, XRect*, int, int, int);
using FlushFn = int (*)(void*);

// Entry points resolved at run time; each stays null when its library or symbol is absent, and
// callers test them before use.
struct ShapeLibrary {
    CombineRectanglesFn combine = nullptr;
    FlushFn flush = nullptr;
};

// std::call_once runs the lookup once even with concurrent callers, and the static is written only
// inside it, so every caller sees the finished pointers. The libXext handle is never closed, so
// the resolved function stays callable for the rest of the process.
const ShapeLibrary& Library() {
    static ShapeLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_LOCAL keeps libXext's symbols out of the global namespace; lookups go through this
        // handle only.
        void* xext = dlopen("libXext.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (xext) lib.combine = reinterpret_cast<CombineRectanglesFn>(dlsym(xext, "XShapeCombineRectangles"));
        // libX11 is already loaded by SDL's X11 driver.
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        // RTLD_NOLOAD hands back a handle only when libX11 is already mapped; otherwise flush
        // stays null and shaping still works, just without an explicit flush.
        if (x11) lib.flush = reinterpret_cast<FlushFn>(dlsym(x11, "XFlush"));
    });
    return lib;
}
}  // namespace

// Turns half-open client rectangles into X rectangles and replaces the window's bounding shape
// with their union. Returns false only when the extension call or the display is missing;
// otherwise true, since the X call reports no result. An input whose rectangles are all skipped
// still reaches the call, with a count of zero.
bool ShapeX11Window(void* display, unsigned long window, std::span<const ShapeRect> rects) {
    const ShapeLibrary& lib = Library();
    if (!lib.combine || !display) return false;
    std::vector<XRect> xrects;
    xrects.reserve(rects.size());
    for (const ShapeRect& r : rects) {
        // Empty or inverted rectangles are dropped, so every width and height sent is at least 1;
        // for example, left 10 and right 10 is skipped.
        if (r.right <= r.left || r.bottom <= r.top) continue;
        // For example, {left 5, top 2, right 25, bottom 12} becomes x 5, y 2, width 20, height 10.
        xrects.push_back({static_cast<short>(r.left), static_cast<short>(r.top),
                          static_cast<unsigned short>(r.right - r.left), static_cast<unsigned short>(r.bottom - r.top)});
    }
    lib.combine(display, window, kShapeBounding, 0, 0, xrects.data(), static_cast<int>(xrects.size()), kShapeSet,
                kUnsorted);
    // Pushes the request to the server now instead of leaving it in Xlib's output buffer.
    if (lib.flush) lib.flush(display);
    return true;
}

// ---- Stacking ----

namespace {
// The protocol's own layouts: a client message as XSendEvent takes it (the event record is 24
// longs) and a configure request.
struct XClientMessageRecord {
    // Field order follows Xlib's client-message event, which XSendEvent reads in place; data holds
    // the five 32-bit-format items.
    int type;
    unsigned long serial;
    int sendEvent;
    void* display;
    unsigned long window;
    unsigned long messageType;
    int format;
    long data[5];
};
// The pad member makes the record as large as a full Xlib event, so XSendEvent never reads past
// it.
union XEventRecord {
    int type;
    XClientMessageRecord message;
    long pad[24];
};
// Mirrors XWindowChanges; the server reads only the fields named in the value mask passed with it.
struct XWindowChangesRecord {
    int x, y, width, height, borderWidth;
    unsigned long sibling;
    int stackMode;
};
constexpr int kClientMessage = 33;
// Sending to the root window with both substructure masks reaches a window manager that selects
// redirection on the root.
constexpr long kSubstructureNotifyMask = 1L << 19;
constexpr long kSubstructureRedirectMask = 1L << 20;
constexpr unsigned kCwSibling = 1u << 5;
constexpr unsigned kCwStackMode = 1u << 6;
// With no sibling, Above puts the window at the top and Below at the bottom; with a sibling, the
// window goes directly above or below it.
constexpr int kAbove = 0;
constexpr int kBelow = 1;
constexpr long kSourcePager = 2;  // a restack the window manager carries out without questions

using InternAtomFn = unsigned long (*)(void*, const char*, int);
using DefaultRootWindowFn = unsigned long (*)(void*);
using SendEventFn = int (*)(void*, unsigned long, int, long, XEventRecord*);
using ReconfigureFn = int (*)(void*, unsigned long, int, unsigned, XWindowChangesRecord*);
using DefaultScreenFn = int (*)(void*);

// Every entry comes from the already-loaded libX11; all stay null when it is not mapped, and then
// both restack paths fail.
struct StackLibrary {
    InternAtomFn internAtom = nullptr;
    DefaultRootWindowFn rootWindow = nullptr;
    SendEventFn sendEvent = nullptr;
    ReconfigureFn reconfigure = nullptr;
    DefaultScreenFn defaultScreen = nullptr;
    FlushFn flush = nullptr;
};

const StackLibrary& Stacking() {
    static StackLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (!x11) return;
        lib.internAtom = reinterpret_cast<InternAtomFn>(dlsym(x11, "XInternAtom"));
        lib.rootWindow = reinterpret_cast<DefaultRootWindowFn>(dlsym(x11, "XDefaultRootWindow"));
        lib.sendEvent = reinterpret_cast<SendEventFn>(dlsym(x11, "XSendEvent"));
        lib.reconfigure = reinterpret_cast<ReconfigureFn>(dlsym(x11, "XReconfigureWMWindow"));
        lib.defaultScreen = reinterpret_cast<DefaultScreenFn>(dlsym(x11, "XDefaultScreen"));
        lib.flush = reinterpret_cast<FlushFn>(dlsym(x11, "XFlush"));
    });
    return lib;
}

// The window manager's restack request (EWMH): honoured for reparented windows too.
bool SendRestackRequest(const StackLibrary& lib, void* display, unsigned long window, int detail,
                        unsigned long sibling) {
    if (!lib.internAtom || !lib.rootWindow || !lib.sendEvent) return false;
    // The last argument asks for an existing atom only, so none is created; 0 means no client has
    // interned the name.
    const unsigned long atom = lib.internAtom(display, "_NET_RESTACK_WINDOW", 1);
    if (atom == 0) return false;  // no EWMH window manager has made the atom
    // Value-initialisation zeroes the serial and the unused data[3] and data[4].
    XEventRecord event{};
    event.message.type = kClientMessage;
    event.message.sendEvent = 1;
    event.message.display = display;
    event.message.window = window;
    event.message.messageType = atom;
    event.message.format = 32;
    event.message.data[0] = kSourcePager;
    event.message.data[1] = static_cast<long>(sibling);
    event.message.data[2] = detail;
    // The return reflects only whether XSendEvent accepted the event (nonzero), not whether the
    // window manager restacked anything.
    return lib.sendEvent(display, lib.rootWindow(display), 0, kSubstructureRedirectMask | kSubstructureNotifyMask,
                         &event) != 0;
}
}  // namespace

// Tries the EWMH restack request first and falls back to XReconfigureWMWindow. Top maps to Above
// with no sibling; Behind maps to Below relative to sibling; any other value maps to Below with no
// sibling, which is the bottom of the stack.
bool RestackX11Window(void* display, unsigned long window, X11Stacking where, unsigned long sibling) {
    const StackLibrary& lib = Stacking();
    if (!display) return false;
    const int detail = where == X11Stacking::Top ? kAbove : kBelow;
    const unsigned long relativeTo = where == X11Stacking::Behind ? sibling : 0;
    bool ok = SendRestackRequest(lib, display, window, detail, relativeTo);
    if (!ok && lib.reconfigure && lib.defaultScreen) {
        // No window manager that takes the request: restack the window itself.
        XWindowChangesRecord changes{};
        unsigned mask = kCwStackMode;
        changes.stackMode = detail;
        // CWSibling is set only with a real sibling; without it, the stack mode applies relative
        // to all siblings.
        if (relativeTo != 0) {
            changes.sibling = relativeTo;
            mask |= kCwSibling;
        }
        ok = lib.reconfigure(display, window, lib.defaultScreen(display), mask, &changes) != 0;
    }
    // The flush runs whichever path was taken, even when both failed.
    if (lib.flush) lib.flush(display);
    return ok;
}
