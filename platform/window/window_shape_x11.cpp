// Window shapes on X11 through the shape extension. libXext is loaded when first needed, so a
// system without it only loses shaped windows.
#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "platform/window/window_backend.h"

namespace {
// The extension's own layout of a rectangle and the constants of a bounding-shape replacement.
struct XRect {
    short x, y;
    unsigned short width, height;
};
constexpr int kShapeBounding = 0;
constexpr int kShapeSet = 0;
constexpr int kUnsorted = 0;

using CombineRectanglesFn = void (*)(void*, unsigned long, int, int, int, XRect*, int, int, int);
using FlushFn = int (*)(void*);

struct ShapeLibrary {
    CombineRectanglesFn combine = nullptr;
    FlushFn flush = nullptr;
};

const ShapeLibrary& Library() {
    static ShapeLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        void* xext = dlopen("libXext.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (xext) lib.combine = reinterpret_cast<CombineRectanglesFn>(dlsym(xext, "XShapeCombineRectangles"));
        // libX11 is already loaded by SDL's X11 driver.
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (x11) lib.flush = reinterpret_cast<FlushFn>(dlsym(x11, "XFlush"));
    });
    return lib;
}
}  // namespace

bool ShapeX11Window(void* display, unsigned long window, std::span<const ShapeRect> rects) {
    const ShapeLibrary& lib = Library();
    if (!lib.combine || !display) return false;
    std::vector<XRect> xrects;
    xrects.reserve(rects.size());
    for (const ShapeRect& r : rects) {
        if (r.right <= r.left || r.bottom <= r.top) continue;
        xrects.push_back({static_cast<short>(r.left), static_cast<short>(r.top),
                          static_cast<unsigned short>(r.right - r.left), static_cast<unsigned short>(r.bottom - r.top)});
    }
    lib.combine(display, window, kShapeBounding, 0, 0, xrects.data(), static_cast<int>(xrects.size()), kShapeSet,
                kUnsorted);
    if (lib.flush) lib.flush(display);
    return true;
}
