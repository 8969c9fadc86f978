#include "platform/window/sdl_ibus_input.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/input/input_source.h"
#include "platform/input_method/ibus_client.h"

namespace {
constexpr int kX11KeycodeOffset = 8;  // X keycodes start at 8; IBus counts from 0
constexpr uint32_t kFirstUnicodeKeysym = 0x01000000;
constexpr uint32_t kLastUnicodeKeysym = 0x0110FFFF;
constexpr uint32_t kLastLatin1Keysym = 0xFF;
// The kana keysyms are numbered after JIS X 0201 (0xA1-0xDF), whose half-width kana they type, as
// a kana keyboard does with no input method; Unicode has those in the same order.
constexpr uint32_t kFirstKanaKeysym = 0x04A1, kLastKanaKeysym = 0x04DF;
constexpr uint32_t kFirstHalfWidthKana = 0xFF61;
constexpr size_t kSdlTextBytes = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;

// libX11 is loaded at run time, as elsewhere in the window layer.
struct X11Calls {
    decltype(&XLookupString) lookupString = nullptr;
    decltype(&XTranslateCoordinates) translateCoordinates = nullptr;
    decltype(&XDefaultRootWindow) rootWindow = nullptr;
    bool Load() {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (!x11) return false;
        lookupString = reinterpret_cast<decltype(lookupString)>(dlsym(x11, "XLookupString"));
        translateCoordinates = reinterpret_cast<decltype(translateCoordinates)>(dlsym(x11, "XTranslateCoordinates"));
        rootWindow = reinterpret_cast<decltype(rootWindow)>(dlsym(x11, "XDefaultRootWindow"));
        return lookupString && translateCoordinates && rootWindow;
    }
};

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// libxkbcommon (loaded at run time; SDL links it) knows the character of every keysym.
using KeysymToUtf8 = int (*)(uint32_t keysym, char* buffer, size_t size);

KeysymToUtf8 LoadKeysymToUtf8() {
    void* xkb = dlopen("libxkbcommon.so.0", RTLD_LAZY | RTLD_LOCAL);
    return xkb ? reinterpret_cast<KeysymToUtf8>(dlsym(xkb, "xkb_keysym_to_utf8")) : nullptr;
}

// The character a keysym names, 0 for none.
uint32_t KeysymCharacter(uint32_t keysym) {
    if (keysym >= kFirstKanaKeysym && keysym <= kLastKanaKeysym)
        return kFirstHalfWidthKana + (keysym - kFirstKanaKeysym);
    static const KeysymToUtf8 toUtf8 = LoadKeysymToUtf8();
    if (toUtf8) {
        char utf8[8] = {};
        if (toUtf8(keysym, utf8, sizeof utf8) <= 1) return 0;
        const auto* b = reinterpret_cast<const unsigned char*>(utf8);
        if (b[0] < 0x80) return b[0];
        if (b[0] < 0xE0) return (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
        if (b[0] < 0xF0) return (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
        return (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu);
    }
    // Without the library: the keysyms whose number is their character.
    if (keysym <= kLastLatin1Keysym) return keysym;
    if (keysym >= kFirstUnicodeKeysym && keysym <= kLastUnicodeKeysym) return keysym - kFirstUnicodeKeysym;
    return 0;
}

bool IsControlCharacter(uint32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Where a UTF-8 text may be cut at most `limit` bytes in.
size_t Utf8CutWithin(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

size_t Utf8Characters(std::string_view text) {
    size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A key as the desktop names it, and the text it types without an input method.
struct LookedUpKey {
    uint32_t keysym = 0;
    std::string text;  // UTF-8; empty for keys that type nothing (control characters included)
};

class Ibus final : public SdlIbusInput {
public:
    explicit Ibus(const X11Calls& x11) : x11_(x11) { FollowDaemon(); }

    bool Take(const SDL_Event& e, const Deliver& deliver) override {
        const Preceding before = std::exchange(preceding_, Preceding::Other);
        if (e.type == SDL_SYSWMEVENT) return TakeX11Event(*e.syswm.msg, deliver);
        if (e.type == SDL_KEYDOWN && before == Preceding::FocusGained) {
            // SDL's own presses of the modifiers held when a window gained the focus.
            preceding_ = Preceding::FocusGained;
        } else if (e.type == SDL_KEYDOWN && before == Preceding::Other && textInput_) {
            // No X key press before it: Xlib's input method took the key (XFilterEvent) as part of a
            // dead-key or Compose sequence, and SDL passes its press on all the same. In the field
            // the key only goes on with the sequence or ends it, as in other programs: a BackSpace or
            // Return that cancels a dead key neither edits the field nor counts for the game. The
            // key is the input method's until released, as one the IBus engine took.
            ClaimPlatformKeyPress(e.key.keysym.sym, e.key.keysym.scancode);
            return true;
        }
        if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && pending_.active) {
            // SDL's key event for the X event just given to the input method.
            keys_[pending_.keycode] = e.key.keysym;
            windowId_ = e.key.windowID;
            Pending p = std::move(pending_);
            pending_ = {};
            // SDL's keyboard state has the key down all the same, and the game reads that too: a
            // key the input method took is its own until released (then a quick next press counts).
            if (e.type == SDL_KEYUP)
                UnclaimPlatformKeyPress(e.key.keysym.sym, e.key.keysym.scancode);
            else if (p.handled)
                ClaimPlatformKeyPress(e.key.keysym.sym, e.key.keysym.scancode);
            DeliverOutput(p.output, deliver);
            if (!p.handled) {
                SDL_Event copy = e;
                deliver(copy);
                DeliverText(p.text, deliver);
            }
            return true;
        }
        if ((e.type == SDL_TEXTINPUT || e.type == SDL_TEXTEDITING) && client_ && textInput_)
            return TakeSdlText(e, deliver);
        if (e.type == SDL_WINDOWEVENT) FollowWindowFocus(e.window);
        return false;
    }

    void Flush(const Deliver& deliver) override {
        DeliverPending(deliver);
        // Between pumps SDL holds no key event: a new daemon can take over here.
        if (textInput_) FollowDaemon();
    }

    void DeliverPending(const Deliver& deliver) {
        Pending p = std::move(pending_);
        pending_ = {};
        if (p.active) {
            DeliverOutput(p.output, deliver);
            // SDL had no key event for it (a key SDL does not know): its text still counts.
            if (!p.handled) DeliverText(p.text, deliver);
        }
        std::vector<InputMethodOutput> later;
        if (Alive(later)) DeliverOutput(later, deliver);
    }

    void SetTextInput(bool on) override {
        if (on == textInput_) return;
        textInput_ = on;
        // SDL's own text stays on with ours: the characters Xlib composes (dead keys, the Compose
        // key) reach the program only through it.
        on ? SDL_StartTextInput() : SDL_StopTextInput();
        if (on && !client_) FollowDaemon();
        if (!client_) return;
        if (on) {
            if (windowFocused_) TakeFocus();
        } else {
            client_->Reset();
            client_->SetFocus(false);
        }
    }

    void SetTextInputArea(SDL_Window* window, ScreenRect client) override {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
        Display* display = info.info.x11.display;
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        if (!x11_.translateCoordinates(display, info.info.x11.window, x11_.rootWindow(display), client.x, client.y,
                                       &rootX, &rootY, &child))
            return;
        area_ = ScreenRect{rootX, rootY, client.width, client.height};
        windowId_ = SDL_GetWindowID(window);
        if (client_ && textInput_) client_->SetCursorLocation(area_.x, area_.y, area_.width, area_.height);
    }

private:
    struct Pending {
        bool active = false;
        bool handled = false;
        unsigned keycode = 0;
        std::string text;
        std::vector<InputMethodOutput> output;
    };

    bool Alive(std::vector<InputMethodOutput>& out) {
        if (!client_) return false;
        if (client_->TakeOutput(out)) return true;
        // The daemon went away, or stopped reading: typing goes back to SDL. One that stopped may go
        // on, so its address is tried again after a pause, as for a daemon that never answered.
        client_.reset();
        watch_.NotAnswered();
        return false;
    }

    // A daemon that started, or started again, since the last look types from the next key on. A
    // try costs the window thread one short wait at most: one that takes longer goes on by itself
    // and is looked at again here, and no other is made meanwhile but for a daemon started since.
    void FollowDaemon() {
        if (attempt_ && attempt_->Ended()) Adopt();
        const auto address = watch_.NewAddress();
        if (!address || (client_ && *address == address_)) return;
        if (attempt_ && *address == attempt_->address()) return;
        attempt_ = std::make_unique<IbusConnectAttempt>(*address);
        if (attempt_->Ended(kIbusAnswerWait)) Adopt();
    }

    void Adopt() {
        auto client = attempt_->Take();
        const std::string address = attempt_->address();
        attempt_.reset();
        if (!client) {
            watch_.NotAnswered();
            return;
        }
        client_ = std::move(client);
        address_ = address;
        if (textInput_ && windowFocused_) TakeFocus();
    }

    void TakeFocus() {
        client_->SetFocus(true);
        client_->SetCursorLocation(area_.x, area_.y, area_.width, area_.height);
    }

    // The context has the keyboard while the window has it.
    void FollowWindowFocus(const SDL_WindowEvent& w) {
        if (w.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            windowFocused_ = true;
            windowId_ = w.windowID;
            preceding_ = Preceding::FocusGained;
            if (client_ && textInput_) TakeFocus();
        } else if (w.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            windowFocused_ = false;
            if (client_ && textInput_) {
                client_->Reset();
                client_->SetFocus(false);
            }
        }
    }

    bool TakeX11Event(const SDL_SysWMmsg& msg, const Deliver& deliver) {
        if (msg.subsystem != SDL_SYSWM_X11) return false;
        XEvent x = msg.msg.x11.event;
        if (x.type != KeyPress && x.type != KeyRelease) return true;
        // SDL's key event for it, if any, comes next.
        if (x.type == KeyPress && x.xkey.keycode != 0) preceding_ = Preceding::XKeyPress;
        // The key before had no SDL key event of its own.
        DeliverPending(deliver);
        // Xlib's input method kept a dead key or a Compose sequence to itself and puts its
        // character back as a key press without a key code: SDL's text for it comes next.
        composed_ = x.type == KeyPress && x.xkey.keycode == 0;
        if (!client_ || !textInput_ || x.xkey.keycode == 0) return true;
        display_ = x.xkey.display;
        const LookedUpKey key = LookUp(x.xkey);
        Pending p;
        p.active = true;
        p.keycode = x.xkey.keycode;
        const uint32_t state = x.xkey.state | (x.type == KeyRelease ? kIbusReleaseMask : 0);
        p.handled = client_->ProcessKey(key.keysym, x.xkey.keycode - kX11KeycodeOffset, state);
        if (!p.handled && x.type == KeyPress) p.text = key.text;
        if (!Alive(p.output)) p.handled = false;
        pending_ = std::move(p);
        return true;
    }

    // SDL's own text: ours stands for every key but the characters Xlib composed.
    bool TakeSdlText(const SDL_Event& e, const Deliver& deliver) {
        if (e.type == SDL_TEXTINPUT && composed_) {
            composed_ = false;
            DeliverText(e.text.text, deliver);
        }
        return true;
    }

    LookedUpKey LookUp(XKeyEvent key) const {
        char buffer[32] = {};
        KeySym keysym = 0;
        const int n = x11_.lookupString(&key, buffer, sizeof buffer, &keysym, nullptr);
        LookedUpKey out;
        out.keysym = static_cast<uint32_t>(keysym);
        // In the C locale Xlib gives Latin-1 (control characters for Ctrl) and nothing for the
        // keysyms of other scripts: those type their own character, unless Ctrl is held.
        if (n == 0) {
            if ((key.state & ControlMask) == 0) out.text = KeysymText(out.keysym);
            return out;
        }
        for (int i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(buffer[i]);
            if (IsControlCharacter(c)) return LookedUpKey{out.keysym, {}};
            AppendUtf8(out.text, c);
        }
        return out;
    }

    void DeliverOutput(std::vector<InputMethodOutput>& output, const Deliver& deliver) {
        for (InputMethodOutput& o : output) {
            switch (o.kind) {
            case InputMethodOutput::Kind::Commit: DeliverText(o.text, deliver); break;
            case InputMethodOutput::Kind::Composition: DeliverComposition(o.text, deliver); break;
            case InputMethodOutput::Kind::ForwardKey: DeliverForwardedKey(o, deliver); break;
            }
        }
    }

    // As SDL gives text: in events of at most 31 bytes, cut between characters.
    void DeliverText(std::string_view text, const Deliver& deliver) {
        while (!text.empty()) {
            const size_t cut = std::max<size_t>(Utf8CutWithin(text, kSdlTextBytes), 1);
            SDL_Event e{};
            e.text.type = SDL_TEXTINPUT;
            e.text.windowID = windowId_;
            std::memcpy(e.text.text, text.data(), cut);
            deliver(e);
            text.remove_prefix(cut);
        }
    }

    // In parts, each with the character it starts at; an empty one ends the composition.
    void DeliverComposition(std::string_view text, const Deliver& deliver) {
        size_t start = 0;
        do {
            const size_t cut = text.empty() ? 0 : std::max<size_t>(Utf8CutWithin(text, kSdlTextBytes), 1);
            SDL_Event e{};
            e.edit.type = SDL_TEXTEDITING;
            e.edit.windowID = windowId_;
            e.edit.start = static_cast<Sint32>(start);
            std::memcpy(e.edit.text, text.data(), cut);
            deliver(e);
            start += Utf8Characters(text.substr(0, cut));
            text.remove_prefix(cut);
        } while (!text.empty());
    }

    // A key the input method hands back: the key SDL named for the same X keycode, and its text.
    void DeliverForwardedKey(const InputMethodOutput& o, const Deliver& deliver) {
        const unsigned keycode = o.keycode + kX11KeycodeOffset;
        const bool release = (o.state & kIbusReleaseMask) != 0;
        SDL_Event e{};
        e.key.type = release ? SDL_KEYUP : SDL_KEYDOWN;
        e.key.state = release ? SDL_RELEASED : SDL_PRESSED;
        e.key.windowID = windowId_;
        if (auto known = keys_.find(keycode); known != keys_.end()) {
            e.key.keysym = known->second;
        } else {
            e.key.keysym.sym = o.keysym < 0x80 ? SDL_Keycode(o.keysym) : SDLK_UNKNOWN;
            e.key.keysym.scancode = SDL_GetScancodeFromKey(e.key.keysym.sym);
        }
        e.key.keysym.mod = SDL_GetModState();
        // Handed back, the key is the game's again.
        if (!release) UnclaimPlatformKeyPress(e.key.keysym.sym, e.key.keysym.scancode);
        deliver(e);
        if (release || !display_) return;
        XKeyEvent x{};
        x.type = KeyPress;
        x.display = display_;
        x.keycode = keycode;
        x.state = o.state & ~kIbusReleaseMask;
        DeliverText(LookUp(x).text, deliver);
    }

    X11Calls x11_;
    std::unique_ptr<IbusClient> client_;
    IbusDaemonWatch watch_;
    std::unique_ptr<IbusConnectAttempt> attempt_;  // a try still under way
    std::string address_;  // the daemon client_ talks to
    Display* display_ = nullptr;
    bool textInput_ = false;
    bool composed_ = false;  // the last key was Xlib's composed character
    bool windowFocused_ = true;
    uint32_t windowId_ = 0;
    ScreenRect area_{};
    Pending pending_;
    // What came just before SDL's key press: the X key press it is made from, the focus that SDL
    // makes its own presses after, or neither (a key Xlib's input method took).
    enum class Preceding { Other, XKeyPress, FocusGained };
    Preceding preceding_ = Preceding::Other;
    std::map<unsigned, SDL_Keysym> keys_;  // SDL's key for each X keycode seen
};

}  // namespace

std::string KeysymText(uint32_t keysym) {
    const uint32_t c = KeysymCharacter(keysym);
    std::string text;
    if (c != 0 && !IsControlCharacter(c)) AppendUtf8(text, c);
    return text;
}

namespace {
// SDL picks fcitx over IBus when the desktop asks for it; so does this.
bool DesktopChoseAnotherInputMethod() {
    const char* module = SDL_getenv("SDL_IM_MODULE");
    if (module && *module) return std::strcmp(module, "ibus") != 0;
    const char* modifiers = SDL_getenv("XMODIFIERS");
    return modifiers && std::strstr(modifiers, "@im=fcitx") != nullptr;
}
}  // namespace

std::unique_ptr<SdlIbusInput> SdlIbusInput::Start() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0 || DesktopChoseAnotherInputMethod()) return nullptr;
    X11Calls x11;
    if (!x11.Load()) return nullptr;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return std::make_unique<Ibus>(x11);
}

namespace {
// SDL's client reads the daemon's address from the file IBUS_ADDRESS names, when it is set, and
// gives up when there is none.
constexpr const char* kNoIbusAddressFile = "/dev/null/no-ibus-address";
}  // namespace

SdlIbusInput::SdlClientAway::SdlClientAway() {
    // Where SDL's video will not be X11 ours does not type.
    const char* driver = SDL_getenv("SDL_VIDEODRIVER");
    const char* display = SDL_getenv("DISPLAY");
    if (!display || !*display || (driver && std::strcmp(driver, "x11") != 0) || DesktopChoseAnotherInputMethod())
        return;
    if (const char* address = SDL_getenv("IBUS_ADDRESS")) saved_ = address;
    set_ = setenv("IBUS_ADDRESS", kNoIbusAddressFile, 1) == 0;
}

SdlIbusInput::SdlClientAway::~SdlClientAway() {
    if (!set_) return;
    if (saved_)
        setenv("IBUS_ADDRESS", saved_->c_str(), 1);
    else
        unsetenv("IBUS_ADDRESS");
}
