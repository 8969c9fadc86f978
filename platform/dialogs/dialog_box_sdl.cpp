// The program's message boxes in SDL windows of their own. The box runs a modal loop on the window
// thread, as the popup menus do: other threads' window requests are served meanwhile (a game thread
// that presents is not blocked), the other windows are repainted when the desktop asks, their input
// is held off (the box is modal), and their other events wait and are put back afterwards. The
// program's main window (its first window on screen or minimised) owns the box: the box is its
// modal dialog, and a close request to it while the box is open is dropped, as a disabled owner
// never receives one. An end request (a polite kill) closes the box, so the program ends in order.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs/box_focus_x11.h"
#include "platform/dialogs/dialog_box.h"
#include "platform/dialogs/message_box_backends.h"
#include "platform/fonts/desktop_font.h"
#include "platform/input/input_source.h"
#include "platform/window/modal_end.h"
#include "platform/window/sdl_event_translator.h"
#include "platform/window/sdl_video.h"
#include "platform/window/sdl_window_hooks.h"
#include "platform/window/window_requests.h"

// After our own headers: the X headers it brings define words such as None and Bool.
#include <SDL_syswm.h>

namespace {
constexpr Uint32 kWaitMs = 15;
// Room the window manager's frame takes around a box (title bar, borders): the box fits the work
// area with its frame.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;

// The work area of the display under the pointer (the first display when that fails).
SDL_Rect WorkArea() {
    int mx = 0, my = 0;
    SDL_GetGlobalMouseState(&mx, &my);
    int display = 0;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) == 0 && mx >= b.x && my >= b.y && mx < b.x + b.w && my < b.y + b.h) display = i;
    }
    SDL_Rect r{0, 0, 1024, 768};
    if (SDL_GetDisplayUsableBounds(display, &r) != 0) SDL_GetDisplayBounds(display, &r);
    return r;
}

bool KeyInput(const SDL_KeyboardEvent& key, DialogBoxInput& in) {
    in.kind = DialogBoxInput::Key;
    const SDL_Keycode sym = key.keysym.sym;
    const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: in.key = DialogBoxKey::Enter; return true;
    case SDLK_SPACE: in.key = DialogBoxKey::Space; return true;
    case SDLK_ESCAPE: in.key = DialogBoxKey::Escape; return true;
    case SDLK_LEFT: in.key = DialogBoxKey::Left; return true;
    case SDLK_RIGHT: in.key = DialogBoxKey::Right; return true;
    case SDLK_UP: in.key = DialogBoxKey::Up; return true;
    case SDLK_DOWN: in.key = DialogBoxKey::Down; return true;
    case SDLK_TAB: in.key = shift ? DialogBoxKey::BackTab : DialogBoxKey::Tab; return true;
    case SDLK_PAGEUP: in.key = DialogBoxKey::PageUp; return true;
    case SDLK_PAGEDOWN: in.key = DialogBoxKey::PageDown; return true;
    case SDLK_HOME: in.key = DialogBoxKey::Home; return true;
    case SDLK_END: in.key = DialogBoxKey::End; return true;
    default: break;
    }
    if (sym >= SDLK_a && sym <= SDLK_z && (key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) == 0) {
        in.key = DialogBoxKey::Letter;
        in.letter = static_cast<char>('a' + (sym - SDLK_a));
        return true;
    }
    return false;
}

Uint32 WindowOf(const SDL_Event& e) {
    switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
    }
}

// The owner of a box: the program's first window on screen or minimised other than the box (ids
// count up from 1), the main window. A minimised game owns the box too, so that the box comes back
// above it with it.
SDL_Window* OwnerWindow(Uint32 boxId) {
    for (Uint32 id = 1; id < boxId; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (w && (SDL_GetWindowFlags(w) & (SDL_WINDOW_SHOWN | SDL_WINDOW_MINIMIZED))) return w;
    }
    return nullptr;
}

// Makes the box, not yet mapped, the owner's modal dialog.
void SetOwner(SDL_Window* box, SDL_Window* owner) {
    SDL_SetWindowModalFor(box, owner);
    SDL_SysWMinfo boxInfo, ownerInfo;
    SDL_VERSION(&boxInfo.version);
    SDL_VERSION(&ownerInfo.version);
    if (SDL_GetWindowWMInfo(box, &boxInfo) && SDL_GetWindowWMInfo(owner, &ownerInfo) &&
        boxInfo.subsystem == SDL_SYSWM_X11 && ownerInfo.subsystem == SDL_SYSWM_X11)
        MarkX11OwnedDialog(boxInfo.info.x11.display, boxInfo.info.x11.window, ownerInfo.info.x11.window);
}

// The game's windows take the click that makes them active as a click; a box does not: a press on
// a box answers it only when the box had the keyboard focus as the button went down, so the first
// click on an inactive box's button only brings the box forward, every time. SDL's own rule (drop
// a press it reads within 10 ms of the focus) follows the frame timing, so SDL passes every press
// on while a box is open and the box decides. Where the server cannot tell the focus times (no
// XInput 2) SDL's rule stays. (The game's windows get no input while a box is open in any case.)
class ActivatingClickDropped {
public:
    explicit ActivatingClickDropped(SDL_Window* box) {
        if (const char* value = SDL_GetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH)) savedHint_ = value;
        savedX11Events_ = SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        watching_ = SDL_GetWindowWMInfo(box, &info) && info.subsystem == SDL_SYSWM_X11 &&
                    focus_.Watch(info.info.x11.display, info.info.x11.window);
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, watching_ ? "1" : "0");
        if (!watching_) return;
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        // A focus event's data lasts only while SDL hands the X event on.
        SDL_AddEventWatch(NoteFocus, this);
    }
    ~ActivatingClickDropped() {
        if (watching_) {
            SDL_DelEventWatch(NoteFocus, this);
            SDL_EventState(SDL_SYSWMEVENT, savedX11Events_);
        }
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, savedHint_ ? savedHint_->c_str() : nullptr);
    }
    ActivatingClickDropped(const ActivatingClickDropped&) = delete;
    ActivatingClickDropped& operator=(const ActivatingClickDropped&) = delete;

    // Events in the order of the queue: SDL puts an X event just before its own events for it.
    // False for the press that activated the box.
    bool Passes(const SDL_Event& e) {
        if (e.type == SDL_SYSWMEVENT && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
            if (const std::optional<bool> focused = focus_.PressWhileFocused(&e.syswm.msg->msg.x11.event))
                pressPasses_ = *focused;
            return true;
        }
        if (e.type != SDL_MOUSEBUTTONDOWN || e.button.which == SDL_TOUCH_MOUSEID) return true;
        const bool passes = pressPasses_.value_or(true);
        pressPasses_.reset();
        return passes;
    }

private:
    static int SDLCALL NoteFocus(void* self, SDL_Event* e) {
        if (e->type == SDL_SYSWMEVENT && e->syswm.msg->subsystem == SDL_SYSWM_X11)
            static_cast<ActivatingClickDropped*>(self)->focus_.Note(&e->syswm.msg->msg.x11.event);
        return 0;
    }

    std::optional<std::string> savedHint_;
    Uint8 savedX11Events_ = SDL_DISABLE;
    bool watching_ = false;
    X11BoxFocus focus_;
    std::optional<bool> pressPasses_;  // for the SDL press that follows the X press read last
};

class BoxWindow {
public:
    BoxWindow(const DialogBoxSpec& spec) : spec_(spec) {}
    ~BoxWindow() {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
    }

    bool Open() {
        const SDL_Rect area = WorkArea();
        layout_ = LayoutDialogBox(spec_, area.w - kFrameWidth, area.h - kFrameHeight);
        state_ = StartDialogBox(spec_);
        // Centred in the work area, its title bar inside it.
        const int x = area.x + std::max(0, (area.w - layout_.width) / 2);
        const int y = area.y + std::max(kFrameHeight - kFrameWidth / 2, (area.h - layout_.height) / 2);
        window_ = SDL_CreateWindow(spec_.caption.c_str(), x, y, layout_.width, layout_.height,
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP);
        if (!window_) return false;
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return false;
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, layout_.width,
                                     layout_.height);
        if (!texture_) return false;
        id_ = SDL_GetWindowID(window_);
        if (SDL_Window* owner = OwnerWindow(id_)) {
            SetOwner(window_, owner);
            ownerId_ = SDL_GetWindowID(owner);
        }
        // Before the box maps: the focus the window manager gives it then counts.
        activatingClickDropped_.emplace(window_);
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        return true;
    }

    int Run() {
        std::vector<SDL_Event> deferred;
        bool dirty = true;
        while (!state_.done) {
            if (ModalLoopsEndRequested()) Feed({DialogBoxInput::EndRequest});
            if (state_.done) break;
            if (dirty) Draw();
            dirty = false;
            SDL_Event e;
            const bool got = SDL_WaitEventTimeout(&e, kWaitMs) != 0;
            // Before anything else runs: an X event's copy lasts only until the next event is read.
            const bool passes = !got || activatingClickDropped_->Passes(e);
            ServeWindowRequests();
            if (!got || !passes) continue;
            const Uint32 window = WindowOf(e);
            if (window == id_) {
                dirty |= Handle(e);
            } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                RedrawSdlWindow(window);
            } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && window == ownerId_) {
                // Folded into the open box: the quit question is not asked twice.
            } else if (!IsSdlInputEvent(e) && e.type != SDL_SYSWMEVENT) {
                // An X event's copy lasts only until the next is read; all were handled as read.
                deferred.push_back(e);
            }
        }
        for (SDL_Event& e : deferred) SDL_PushEvent(&e);
        return state_.result;
    }

private:
    bool Feed(const DialogBoxInput& in) { return HandleDialogBoxInput(spec_, layout_, state_, in); }

    bool Handle(const SDL_Event& e) {
        DialogBoxInput in;
        switch (e.type) {
        case SDL_KEYDOWN:
            // Ctrl+C copies the text, as desktop message boxes do.
            if (e.key.keysym.sym == SDLK_c && (e.key.keysym.mod & KMOD_CTRL)) {
                SDL_SetClipboardText(spec_.text.c_str());
                return false;
            }
            return KeyInput(e.key, in) && Feed(in);
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT) return false;
            in.kind = e.type == SDL_MOUSEBUTTONDOWN ? DialogBoxInput::MouseDown : DialogBoxInput::MouseUp;
            in.x = e.button.x;
            in.y = e.button.y;
            return Feed(in);
        case SDL_MOUSEMOTION:
            in.kind = DialogBoxInput::MouseMove;
            in.x = e.motion.x;
            in.y = e.motion.y;
            return Feed(in);
        case SDL_MOUSEWHEEL:
            in.kind = DialogBoxInput::Wheel;
            in.wheel = e.wheel.y;
            return Feed(in);
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) return Feed({DialogBoxInput::Close});
            return e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN;
        default: return false;
        }
    }

    void Draw() {
        const std::vector<uint8_t> px = DrawDialogBox(spec_, layout_, state_);
        SDL_UpdateTexture(texture_, nullptr, px.data(), layout_.width * 4);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

    const DialogBoxSpec& spec_;
    DialogBoxLayout layout_;
    DialogBoxState state_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    Uint32 id_ = 0;
    Uint32 ownerId_ = 0;
    std::optional<ActivatingClickDropped> activatingClickDropped_;
};

int RunOnThisThread(const DialogBoxSpec& spec) {
    // Before the windows exist (a start-up report) the box brings SDL's video up for itself.
    const bool ownVideo = SDL_WasInit(SDL_INIT_VIDEO) == 0;
    if (ownVideo) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        if (!StartSdlVideo()) return 0;
    }
    // SDL falls back to drivers that show nothing (offscreen, dummy): no player could answer.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool seen = driver && (SDL_strcmp(driver, "x11") == 0 || SDL_strcmp(driver, "wayland") == 0);
    int result = 0;
    if (seen) {
        {
            BoxWindow box(spec);
            if (box.Open()) result = box.Run();
        }
        // The key that answered the box is still down as the focus comes back to the game.
        ClaimKeysHeldAsModalCloses();
    }
    if (ownVideo) {
        ReleaseDesktopFont();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
    return result;
}
}  // namespace

int ShowSdlDialogBox(const DialogBoxSpec& spec) {
    int result = 0;
    RunOnWindowThread([&] { result = RunOnThisThread(spec); });
    if (result == 0) std::fprintf(stderr, "[%s] %s\n", spec.caption.c_str(), spec.text.c_str());
    return result;
}
