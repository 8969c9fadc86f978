// The preview window through Xlib, loaded when first needed (as the shape extension is), so the
// program needs no X11 library to start.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "platform/backend.h"
#include "platform/window/preview_window.h"

namespace {
// Previews asked for while headless, in call order; guarded by g_Mutex, since RunPreviewWindow and
// the two readers below may run on different threads.
std::mutex g_Mutex;
std::vector<PreviewRequest> g_Requests;

// Xlib entry points bound by name from the shared library; ok is true only when every one of the
// fourteen bound, and RunX11 checks it before making any call.
struct Xlib {
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&XGetWindowAttributes) getAttributes = nullptr;
    decltype(&XCreateSimpleWindow) createWindow = nullptr;
    decltype(&XSelectInput) selectInput = nullptr;
    decltype(&XMapWindow) mapWindow = nullptr;
    decltype(&XNextEvent) nextEvent = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XCreateImage) createImage = nullptr;
    decltype(&XPutImage) putImage = nullptr;
    decltype(&XCreateGC) createGc = nullptr;
    decltype(&XFreeGC) freeGc = nullptr;
    decltype(&XDestroyWindow) destroyWindow = nullptr;
    bool ok = false;
};

// A missing symbol clears ok, but the other binds still run; a single failure is enough to make
// the whole table unusable.
template <class T>
void Bind(void* lib, const char* name, T& fn, bool& ok) {
    fn = reinterpret_cast<T>(dlsym(lib, name));
    if (!fn) ok = false;
}

// Loads the library once per process under call_once. When dlopen fails, x keeps ok false, so
// every later call gets the same unusable table without trying again.
const Xlib& Library() {
    static Xlib x;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        bool ok = true;
        Bind(lib, "XOpenDisplay", x.openDisplay, ok);
        Bind(lib, "XCloseDisplay", x.closeDisplay, ok);
        Bind(lib, "XSetErrorHandler", x.setErrorHandler, ok);
        Bind(lib, "XGetWindowAttributes", x.getAttributes, ok);
        Bind(lib, "XCreateSimpleWindow", x.createWindow, ok);
        Bind(lib, "XSelectInput", x.selectInput, ok);
        Bind(lib, "XMapWindow", x.mapWindow, ok);
        Bind(lib, "XNextEvent", x.nextEvent, ok);
        Bind(lib, "XSync", x.sync, ok);
        Bind(lib, "XCreateImage", x.createImage, ok);
        Bind(lib, "XPutImage", x.putImage, ok);
        Bind(lib, "XCreateGC", x.createGc, ok);
        Bind(lib, "XFreeGC", x.freeGc, ok);
        Bind(lib, "XDestroyWindow", x.destroyWindow, ok);
        x.ok = ok;
    });
    return x;
}

// A host window id that is wrong must not end the program through Xlib's default handler.
bool g_XError = false;
// Returns 0 so Xlib goes on after an error. The flag is read only after XSync or a reply, once the
// failed request's error has been handled here.
int RecordXError(Display*, XErrorEvent*) {
    g_XError = true;
    return 0;
}

int RunX11(uint64_t parentWindow, const PreviewImage& image) {
    const Xlib& x = Library();
    if (!x.ok) return 1;
    Display* display = x.openDisplay(nullptr);
    if (!display) return 1;
    // Installed before the first request that names the host's window, and put back before the
    // display closes on every path past this point.
    auto oldHandler = x.setErrorHandler(RecordXError);
    g_XError = false;
    const Window parent = static_cast<Window>(parentWindow);
    XWindowAttributes parentAttributes{};
    int result = 1;
    // XGetWindowAttributes returns zero when it fails. A wrong id may also show up only through
    // the handler, so both are checked.
    if (x.getAttributes(display, parent, &parentAttributes) != 0 && !g_XError) {
        const unsigned long black = 0;
        // The child fills the host at 0,0 with a black background and border, so any area the
        // picture does not cover stays black.
        const Window child = x.createWindow(display, parent, 0, 0, static_cast<unsigned>(parentAttributes.width),
                                            static_cast<unsigned>(parentAttributes.height), 0, black, black);
        // StructureNotifyMask brings the child's DestroyNotify, which also comes when the host
        // goes and takes its children with it; that is what ends the loop below.
        x.selectInput(display, child, ExposureMask | StructureNotifyMask);
        x.mapWindow(display, child);
        // Waits until the server has handled the create and map, so their errors have reached
        // RecordXError before g_XError is read.
        x.sync(display, False);
        if (!g_XError) {
            // The preview counts as shown from here on, even when the picture cannot be drawn and
            // it stays black.
            result = 0;
            // 32-bit pixels in B, G, R, X order are what 24- and 32-bit true-colour visuals take.
            const bool drawable = image.bgra && image.width > 0 && image.height > 0 &&
                                  (parentAttributes.depth == 24 || parentAttributes.depth == 32);
            // Wraps the caller's pixels in place, 32 bits a pixel with rows width*4 bytes apart; a
            // 100x80 picture has 400-byte rows.
            XImage* picture = drawable ? x.createImage(display, parentAttributes.visual,
                                                       static_cast<unsigned>(parentAttributes.depth), ZPixmap, 0,
                                                       const_cast<char*>(reinterpret_cast<const char*>(image.bgra)),
                                                       static_cast<unsigned>(image.width),
                                                       static_cast<unsigned>(image.height), 32, image.width * 4)
                                       : nullptr;
            GC gc = x.createGc(display, child, 0, nullptr);
            for (;;) {
                XEvent event;
                x.nextEvent(display, &event);
                // Every Expose redraws the whole picture at the top-left, since the server keeps
                // none of the child's contents.
                if (event.type == Expose && picture)
                    x.putImage(display, child, gc, picture, 0, 0, 0, 0, static_cast<unsigned>(image.width),
                               static_cast<unsigned>(image.height));
                if (event.type == DestroyNotify && event.xdestroywindow.window == child) break;
            }
            x.freeGc(display, gc);
            if (picture) {
                // XDestroyImage frees data along with the image, so the pointer is cleared first.
                picture->data = nullptr;  // the pixels are the caller's
                XDestroyImage(picture);
            }
        }
    }
    x.setErrorHandler(oldHandler);
    x.closeDisplay(display);
    return result;
}
}  // namespace

int RunPreviewWindow(uint64_t parentWindow, const PreviewImage& image) {
    // Headless, the request is only recorded and reported as not shown; nothing is opened.
    if (IsHeadless()) {
        std::lock_guard lock(g_Mutex);
        g_Requests.push_back({parentWindow, image.width, image.height});
        return 1;
    }
    return RunX11(parentWindow, image);
}

// Returns a copy made under the lock, so the caller can read it while other threads append.
std::vector<PreviewRequest> HeadlessPreviewRequests() {
    std::lock_guard lock(g_Mutex);
    return g_Requests;
}

void ClearHeadlessPreviewRequests() {
    std::lock_guard lock(g_Mutex);
    g_Requests.clear();
}
