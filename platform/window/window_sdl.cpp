// SDL2 windows (X11). Everything here runs on the window thread.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "platform/window/dialog_owner.h"
#include "platform/window/sdl_event_translator.h"
#include "platform/window/sdl_ibus_input.h"
#include "platform/window/sdl_video.h"
#include "platform/window/sdl_window_hooks.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_requests.h"

namespace {
SdlWindowHooks g_Hooks;
class SdlWindowBackend;
SdlWindowBackend* g_Running = nullptr;  // the backend made last, while it lives (window thread)
std::atomic<int> g_InputHolds{0};

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    WindowStyle style;
    SDL_Rect dest{};  // where the last picture went (client coordinates)
    // A menu bar's strip above the client area: the SDL window is that much taller while it is in a
    // window. sizedStrip is the strip its windowed size includes (full screen and maximised sizes
    // belong to the desktop, so a strip set meanwhile only narrows the client area).
    int strip = 0;
    int sizedStrip = 0;
    bool maximized = false;  // the maximised state as last passed on to the window procedure
};

int BitsOf(Uint32 format) {
    const int bytes = SDL_BYTESPERPIXEL(format);
    return bytes > 0 ? bytes * 8 : 32;
}

SDL_SystemCursor SdlShape(SystemCursor shape) {
    switch (shape) {
    case SystemCursor::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case SystemCursor::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case SystemCursor::Cross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case SystemCursor::SizeNwse: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case SystemCursor::SizeNesw: return SDL_SYSTEM_CURSOR_SIZENESW;
    case SystemCursor::SizeWe: return SDL_SYSTEM_CURSOR_SIZEWE;
    case SystemCursor::SizeNs: return SDL_SYSTEM_CURSOR_SIZENS;
    case SystemCursor::SizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case SystemCursor::No: return SDL_SYSTEM_CURSOR_NO;
    case SystemCursor::Hand: return SDL_SYSTEM_CURSOR_HAND;
    case SystemCursor::AppStarting: return SDL_SYSTEM_CURSOR_WAITARROW;
    // X11 cursor themes have no up arrow or help shape that SDL offers: the arrow stands in.
    case SystemCursor::UpArrow:
    case SystemCursor::Help:
    case SystemCursor::Arrow: break;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

Uint32 CreateFlags(const WindowStyle& style) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (style.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!style.framed) flags |= SDL_WINDOW_BORDERLESS;
    if (style.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (style.toolWindow) flags |= SDL_WINDOW_SKIP_TASKBAR;
    return flags;
}

class SdlWindowBackend final : public WindowBackend {
public:
    ~SdlWindowBackend() override {
        if (g_Running == this) g_Running = nullptr;
    }
    bool Start() override {
        // The program handles its own signals; closing the last window is the engine's decision.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // Frame pacing is the engine's; presentation must not wait for the display's refresh.
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        // A full screen window on a changed display mode stays up when the focus goes (SDL would
        // minimise it): a box of ours or the desktop's dialog takes the focus over the game, and a
        // minimised owner would take its dialog out of sight with it.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        // The click that makes a game window active is also the player's click on the game (SDL
        // would drop it): one click on "next" after answering another program is enough.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // A late request about a window already gone (a popup menu, a box) must not end the program.
        if (!StartSdlVideo()) return false;
        // SDL starts with text input on; the engine turns it on only while an edit box has focus,
        // so that no input method pops up over the game.
        SDL_StopTextInput();
        ibus_ = SdlIbusInput::Start();
        started_ = true;
        return true;
    }
    void Stop() override {
        SDL_SetCursor(SDL_GetDefaultCursor());
        ReplaceCursor(nullptr);
        for (auto& [id, w] : windows_) Release(w);
        windows_.clear();
        ibus_.reset();
        if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        started_ = false;
        // The last one out lets SDL release what it keeps for the process (its D-Bus connection).
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
    bool Headless() const override { return false; }

    std::vector<ScreenRect> Monitors() override {
        std::vector<ScreenRect> out;
        int n = SDL_GetNumVideoDisplays();
        for (int i = 0; i < n; ++i) {
            SDL_Rect r;
            if (SDL_GetDisplayBounds(i, &r) == 0) out.push_back({r.x, r.y, r.w, r.h});
        }
        if (out.empty()) out.push_back({0, 0, 1920, 1080});
        return out;
    }
    std::optional<ScreenRect> WorkArea() override {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(0, &r) != 0) return std::nullopt;
        return ScreenRect{r.x, r.y, r.w, r.h};
    }
    FrameExtents Frame(const WindowStyle& style) override {
        if (!style.framed) return {};
        // X11 tells the frame only once a framed window is mapped; until then it counts as none.
        for (auto& [id, w] : windows_) {
            int top, left, bottom, right;
            if (w.style.framed && SDL_GetWindowBordersSize(w.window, &top, &left, &bottom, &right) == 0)
                lastFrame_ = {left, top, right, bottom};
        }
        return lastFrame_;
    }

    PlatformWindow Create(const WindowCreateParams& params, const std::string& captionUtf8) override {
        SDL_Window* window = SDL_CreateWindow(captionUtf8.c_str(), params.client.x, params.client.y,
                                              params.client.width, params.client.height, CreateFlags(params.style));
        if (!window) return 0;
        SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) {
            SDL_DestroyWindow(window);
            return 0;
        }
        PlatformWindow id = SDL_GetWindowID(window);
        windows_[id] = SdlWindow{window, renderer, nullptr, 0, 0, params.style};
        if (params.aspectWidth > 0 && params.aspectHeight > 0) KeepAspect(window, params.aspectWidth, params.aspectHeight);
        return id;
    }
    void Destroy(PlatformWindow window) override {
        auto it = windows_.find(window);
        if (it == windows_.end()) return;
        Release(it->second);
        windows_.erase(it);
    }
    bool Exists(PlatformWindow window) override { return windows_.count(window) != 0; }
    void Show(PlatformWindow window, bool show) override {
        if (SdlWindow* w = Find(window)) show ? SDL_ShowWindow(w->window) : SDL_HideWindow(w->window);
    }
    void Raise(PlatformWindow window) override {
        SdlWindow* w = Find(window);
        if (!w) return;
        if (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(w->window);
        SDL_RaiseWindow(w->window);
    }
    void SetSizeState(PlatformWindow window, WindowSizeState state) override {
        SdlWindow* w = Find(window);
        if (!w) return;
        switch (state) {
        case WindowSizeState::Minimize: SDL_MinimizeWindow(w->window); break;
        case WindowSizeState::Maximize: SDL_MaximizeWindow(w->window); break;
        case WindowSizeState::Restore: SDL_RestoreWindow(w->window); break;
        }
    }
    void SetZOrder(PlatformWindow window, WindowZOrder order, PlatformWindow behind) override {
        SdlWindow* w = Find(window);
        if (!w) return;
        switch (order) {
        case WindowZOrder::Topmost: SDL_SetWindowAlwaysOnTop(w->window, SDL_TRUE); break;
        case WindowZOrder::NotTopmost: SDL_SetWindowAlwaysOnTop(w->window, SDL_FALSE); break;
        case WindowZOrder::Top: Restack(*w, X11Stacking::Top, nullptr); break;
        case WindowZOrder::Bottom: Restack(*w, X11Stacking::Bottom, nullptr); break;
        case WindowZOrder::Behind: Restack(*w, X11Stacking::Behind, Find(behind)); break;
        }
    }
    void SetCaption(PlatformWindow window, const std::string& captionUtf8) override {
        if (SdlWindow* w = Find(window)) SDL_SetWindowTitle(w->window, captionUtf8.c_str());
    }
    void Move(PlatformWindow window, int x, int y) override {
        if (SdlWindow* w = Find(window)) SDL_SetWindowPosition(w->window, x, y - w->strip);
    }
    void Resize(PlatformWindow window, int width, int height) override {
        SdlWindow* w = Find(window);
        if (!w) return;
        SDL_SetWindowSize(w->window, width, height + w->strip);
        if (!DesktopSized(*w)) w->sizedStrip = w->strip;
    }
    void SetStrip(PlatformWindow window, int height) {
        SdlWindow* w = Find(window);
        if (!w || w->strip == height) return;
        w->strip = height;
        if (DesktopSized(*w)) return;
        const int delta = height - w->sizedStrip;
        w->sizedStrip = height;
        if (delta == 0) return;
        // The window keeps its place and grows (or shrinks) by the strip: the client area keeps its
        // size. Moving the window as well would fight the desktop, which puts a window back where
        // it was when it leaves full screen.
        int width = 0, h = 0;
        SDL_GetWindowSize(w->window, &width, &h);
        SDL_SetWindowSize(w->window, width, h + delta);
    }
    std::optional<ScreenRect> ClientRect(PlatformWindow window) override {
        SdlWindow* w = Find(window);
        if (!w) return std::nullopt;
        ScreenRect r;
        SDL_GetWindowPosition(w->window, &r.x, &r.y);
        SDL_GetWindowSize(w->window, &r.width, &r.height);
        r.y += w->strip;
        r.height = std::max(r.height - w->strip, 0);
        return r;
    }
    void SetStyle(PlatformWindow window, const WindowStyle& style) override {
        SdlWindow* w = Find(window);
        if (!w) return;
        SDL_SetWindowBordered(w->window, style.framed ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(w->window, style.resizable ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowAlwaysOnTop(w->window, style.topmost ? SDL_TRUE : SDL_FALSE);
        w->style = style;
    }
    void SetAspect(PlatformWindow window, int width, int height) override {
        if (SdlWindow* w = Find(window)) KeepAspect(w->window, width, height);
    }
    bool Flash(PlatformWindow window, int) override {
        SdlWindow* w = Find(window);
        return w && SDL_FlashWindow(w->window, SDL_FLASH_BRIEFLY) == 0;
    }
    bool BeginDrag(PlatformWindow window) override {
        SdlWindow* w = Find(window);
        if (!w) return false;
        int x = 0, y = 0;
        // Only while the button that clicked is still down: a move started after its release would
        // keep the window on the pointer until the next click.
        if ((SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) == 0) return false;
        if (!PointerOnScreen(&x, &y)) return false;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(w->window, &info)) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
        if (info.subsystem == SDL_SYSWM_X11) return BeginX11WindowMove(info.info.x11.display, info.info.x11.window, x, y);
#endif
        return false;
    }
    bool SetShape(PlatformWindow window, std::span<const ShapeRect> rects, int, int) override {
        SdlWindow* w = Find(window);
        if (!w) return false;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(w->window, &info)) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
        if (info.subsystem == SDL_SYSWM_X11)
            return ShapeX11Window(info.info.x11.display, info.info.x11.window, rects);
#endif
        return false;
    }
    std::vector<DisplayMode> Modes(int monitor) override {
        std::vector<DisplayMode> out;
        const int n = SDL_GetNumDisplayModes(monitor);
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(monitor, i, &m) == 0) out.push_back({m.w, m.h, BitsOf(m.format), m.refresh_rate});
        }
        return out;
    }
    bool EnterFullScreen(PlatformWindow window, int monitor, const std::optional<DisplayMode>& mode) override {
        SdlWindow* w = Find(window);
        if (!w) return false;
        // SDL makes a window full screen on the display that holds it; a move is only made when
        // needed, since SDL brings the window back to where it was when full screen began.
        SDL_Rect bounds;
        if (SDL_GetWindowDisplayIndex(w->window) != monitor && SDL_GetDisplayBounds(monitor, &bounds) == 0)
            SDL_SetWindowPosition(w->window, bounds.x, bounds.y);
        Uint32 flags = SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (mode) {
            SDL_DisplayMode want{};
            want.w = mode->width;
            want.h = mode->height;
            want.refresh_rate = mode->refreshHz;
            SDL_DisplayMode closest;
            if (!SDL_GetClosestDisplayMode(monitor, &want, &closest) || SDL_SetWindowDisplayMode(w->window, &closest) != 0)
                return false;
            flags = SDL_WINDOW_FULLSCREEN;
        }
        return SDL_SetWindowFullscreen(w->window, flags) == 0;
    }
    void LeaveFullScreen(PlatformWindow window) override {
        if (SdlWindow* w = Find(window)) SDL_SetWindowFullscreen(w->window, 0);
    }
    void SetSystemCursor(SystemCursor shape) override {
        SDL_Cursor* cursor = SDL_CreateSystemCursor(SdlShape(shape));
        if (!cursor) return;
        SDL_SetCursor(cursor);
        ReplaceCursor(cursor);
    }
    bool SetColorCursor(const PresentImage& image, int hotX, int hotY) override {
        // ARGB8888 is the engine's B, G, R, A byte order; SDL copies the pixels into the cursor.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint8_t*>(image.pixels), image.width, image.height, 32, static_cast<int>(image.stride),
            SDL_PIXELFORMAT_ARGB8888);
        if (!surface) return false;
        SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
        SDL_FreeSurface(surface);
        if (!cursor) return false;
        SDL_SetCursor(cursor);
        ReplaceCursor(cursor);
        return true;
    }
    void WarpCursor(int x, int y) override { SDL_WarpMouseGlobal(x, y); }
    void SetTextInput(bool on) override {
        if (ibus_)
            ibus_->SetTextInput(on);
        else if (on)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }
    void SetTextInputArea(PlatformWindow window, ScreenRect client) override {
        SdlWindow* w = Find(window);
        if (!w) return;
        SDL_Rect r{client.x, client.y + w->strip, client.width, client.height};
        if (ibus_)
            ibus_->SetTextInputArea(w->window, ScreenRect{r.x, r.y, r.w, r.h});
        else
            SDL_SetTextInputRect(&r);
    }
    bool Present(PlatformWindow window, const PresentImage& image, ScreenRect dest) override {
        SdlWindow* w = Find(window);
        if (!w) return false;
        if (!w->texture || w->textureWidth != image.width || w->textureHeight != image.height) {
            if (w->texture) SDL_DestroyTexture(w->texture);
            // ARGB8888 is B, G, R, A in memory on this little-endian machine: the engine's order.
            w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           image.width, image.height);
            if (!w->texture) return false;
            w->textureWidth = image.width;
            w->textureHeight = image.height;
        }
        if (SDL_UpdateTexture(w->texture, nullptr, image.pixels, static_cast<int>(image.stride)) != 0) return false;
        w->dest = SDL_Rect{dest.x, dest.y, dest.width, dest.height};
        Redraw(window, *w);
        return true;
    }
    void Redraw(PlatformWindow window, SdlWindow& w) {
        SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
        SDL_RenderClear(w.renderer);
        if (w.texture) {
            SDL_Rect dest = w.dest;
            dest.y += w.strip;
            SDL_RenderCopy(w.renderer, w.texture, nullptr, &dest);
        }
        if (g_Hooks.overlay) {
            int width = 0, height = 0;
            SDL_GetRendererOutputSize(w.renderer, &width, &height);
            g_Hooks.overlay(window, w.renderer, width, height);
        }
        SDL_RenderPresent(w.renderer);
    }
    void Redraw(PlatformWindow window) {
        if (SdlWindow* w = Find(window)) Redraw(window, *w);
    }

    // The X11 id of the main window: the first window on screen or minimised (ids count up, so the
    // map holds them in the order made). A minimised game still owns its dialogs, so that they come
    // back above it with it.
    std::optional<unsigned long> MainX11Window() {
        for (auto& [id, w] : windows_) {
            if (!w.window || (SDL_GetWindowFlags(w.window) & (SDL_WINDOW_SHOWN | SDL_WINDOW_MINIMIZED)) == 0) continue;
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
            if (SDL_GetWindowWMInfo(w.window, &info) && info.subsystem == SDL_SYSWM_X11) return info.info.x11.window;
#endif
            return std::nullopt;
        }
        return std::nullopt;
    }

    // Buttons SDL holds down that are up on the X server: their release went elsewhere.
    void ReleaseButtonsNotDown() {
        const Uint32 held = SDL_GetMouseState(nullptr, nullptr);
        if (held == 0 || windows_.empty()) return;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
        if (SDL_GetWindowWMInfo(windows_.begin()->second.window, &info) && info.subsystem == SDL_SYSWM_X11) {
            const unsigned buttons = ((held & SDL_BUTTON_LMASK) ? 1u : 0u) | ((held & SDL_BUTTON_MMASK) ? 2u : 0u) |
                                     ((held & SDL_BUTTON_RMASK) ? 4u : 0u);
            ReleaseX11ButtonsNotDown(info.info.x11.display, info.info.x11.window, buttons);
        }
#endif
    }

    void PumpSystemEvents() override {
        SDL_Event e;
        const SdlIbusInput::Deliver deliver = [this](SDL_Event& taken) { Translate(taken); };
        while (SDL_PollEvent(&e)) {
            if (g_InputHolds.load() > 0 && (IsSdlInputEvent(e) || e.type == SDL_SYSWMEVENT)) continue;
            if (g_Hooks.filter && g_Hooks.filter(e)) continue;
            if (ibus_ && ibus_->Take(e, deliver)) continue;
            Translate(e);
        }
        if (ibus_) ibus_->Flush(deliver);
    }

private:
    SdlWindow* Find(PlatformWindow window) {
        auto it = windows_.find(window);
        return it == windows_.end() ? nullptr : &it->second;
    }
    static void Release(SdlWindow& w) {
        if (w.texture) SDL_DestroyTexture(w.texture);
        if (w.renderer) SDL_DestroyRenderer(w.renderer);
        if (w.window) SDL_DestroyWindow(w.window);
        w = SdlWindow{};
    }

    // SDL has no call that lowers a window; X11 restacks through the window manager. Elsewhere
    // only "top" can be had (by raising).
    static void Restack(SdlWindow& w, X11Stacking where, SdlWindow* sibling) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
        if (SDL_GetWindowWMInfo(w.window, &info) && info.subsystem == SDL_SYSWM_X11) {
            unsigned long siblingId = 0;
            SDL_SysWMinfo other;
            SDL_VERSION(&other.version);
            if (sibling && SDL_GetWindowWMInfo(sibling->window, &other) && other.subsystem == SDL_SYSWM_X11)
                siblingId = other.info.x11.window;
            if (RestackX11Window(info.info.x11.display, info.info.x11.window, where, siblingId)) return;
        }
#endif
        if (where == X11Stacking::Top) SDL_RaiseWindow(w.window);
    }

    // The desktop keeps the aspect while the player drags the frame: a size the program imposes
    // after each step of the drag fights the window manager's own, which then moves the window or
    // keeps the size it had. 0 x 0 lets the frame take any shape.
    static void KeepAspect(SDL_Window* window, int width, int height) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info)) return;
#if defined(SDL_VIDEO_DRIVER_X11)
        if (info.subsystem == SDL_SYSWM_X11) SetX11WindowAspect(info.info.x11.display, info.info.x11.window, width, height);
#endif
    }

    // The pointer on the screen as the window under it last saw it.
    static bool PointerOnScreen(int* x, int* y) {
        SDL_Window* focus = SDL_GetMouseFocus();
        if (!focus) return false;
        int wx = 0, wy = 0, mx = 0, my = 0;
        SDL_GetWindowPosition(focus, &wx, &wy);
        SDL_GetMouseState(&mx, &my);
        *x = wx + mx;
        *y = wy + my;
        return true;
    }

    // The cursor in use is ours to free once another replaced it.
    void ReplaceCursor(SDL_Cursor* cursor) {
        if (cursor_) SDL_FreeCursor(cursor_);
        cursor_ = cursor;
    }

    // Full screen and maximised windows are sized by the desktop.
    static bool DesktopSized(const SdlWindow& w) {
        return (SDL_GetWindowFlags(w.window) &
                (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MAXIMIZED)) != 0;
    }

    // Some window managers (xfwm4) give a maximised window its size before SDL reports the state:
    // the window procedure must learn of the maximise first, as it would fit a plain window's new
    // size to the picture's aspect and so undo the maximise. A state already passed on is not
    // passed twice. Returns whether the event was dealt with here.
    bool MaximizedBeforeItsSize(const SDL_Event& e, std::vector<WindowEvent>& out) {
        if (e.type != SDL_WINDOWEVENT) return false;
        SdlWindow* w = Find(e.window.windowID);
        if (!w || !w->window) return false;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if ((SDL_GetWindowFlags(w->window) & SDL_WINDOW_MAXIMIZED) && !w->maximized) {
                w->maximized = true;
                out.push_back(MakeWindowEvent(WindowEventKind::Maximized, e.window.windowID));
            }
            return false;
        case SDL_WINDOWEVENT_MAXIMIZED:
            if (w->maximized) return true;
            w->maximized = true;
            return false;
        case SDL_WINDOWEVENT_RESTORED: w->maximized = false; return false;
        default: return false;
        }
    }

    // A window is told its size when it is shown, as the desktop the engine was made for tells it:
    // the window manager may have given it another size than it asked for (a window larger than
    // the free screen) without a size change that SDL would report.
    void SizeWhenShown(const SDL_Event& e, std::vector<WindowEvent>& out) {
        if (e.type != SDL_WINDOWEVENT || e.window.event != SDL_WINDOWEVENT_SHOWN) return;
        SdlWindow* w = Find(e.window.windowID);
        if (!w || !w->window) return;
        int width = 0, height = 0;
        SDL_GetWindowSize(w->window, &width, &height);
        out.push_back(MakeWindowEvent(WindowEventKind::Resized, e.window.windowID, width, height));
    }

    void Translate(SDL_Event& e) {
        std::vector<WindowEvent> out;
        if (!MaximizedBeforeItsSize(e, out)) translator_.Translate(e, out);
        SizeWhenShown(e, out);
        // Coordinates of a window with a menu strip are the client area's.
        for (WindowEvent& ev : out) {
            const SdlWindow* w = Find(ev.window);
            if (!w || w->strip == 0) continue;
            switch (ev.kind) {
            case WindowEventKind::MouseMove: ev.b -= w->strip; break;
            case WindowEventKind::MouseDown:
            case WindowEventKind::MouseUp: ev.d -= w->strip; break;
            case WindowEventKind::Resized: ev.b = std::max(ev.b - w->strip, 0); break;
            case WindowEventKind::Moved: ev.b += w->strip; break;
            default: break;
            }
        }
        // SDL hands the dropped name to us.
        if ((e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) && e.drop.file) SDL_free(e.drop.file);
        for (WindowEvent& ev : out) QueueBackendEvent(std::move(ev));
    }

    SdlEventTranslator translator_;
    std::unique_ptr<SdlIbusInput> ibus_;  // typing through our own IBus client, when one runs
    bool started_ = false;
    std::map<PlatformWindow, SdlWindow> windows_;
    FrameExtents lastFrame_{};
    SDL_Cursor* cursor_ = nullptr;
};
}  // namespace

std::unique_ptr<WindowBackend> MakeSdlWindowBackend() {
    auto backend = std::make_unique<SdlWindowBackend>();
    g_Running = backend.get();
    return backend;
}

void SetSdlWindowHooks(const SdlWindowHooks& hooks) { g_Hooks = hooks; }

void SetSdlWindowTopStrip(uint32_t windowId, int height) {
    if (g_Running) g_Running->SetStrip(windowId, height);
}

void RedrawSdlWindow(uint32_t windowId) {
    if (g_Running) g_Running->Redraw(windowId);
}

void HoldWindowInput(bool hold) { g_InputHolds += hold ? 1 : -1; }

void ReleaseButtonsLetGoElsewhere() {
    RunOnWindowThread([] {
        if (g_Running) g_Running->ReleaseButtonsNotDown();
    });
}

std::optional<unsigned long> DialogOwnerX11Window() {
    std::optional<unsigned long> owner;
    RunOnWindowThread([&] {
        if (g_Running) owner = g_Running->MainX11Window();
    });
    return owner;
}
