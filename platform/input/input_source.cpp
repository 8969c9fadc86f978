#include "platform/input/input_source.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/input/x11_keys_down.h"

namespace {

struct HeadlessInput {
    std::mutex mutex;
    std::array<uint8_t, kVirtualKeyCount> keys{};
    uint32_t buttons = 0;
    int cursorX = 0, cursorY = 0;
    bool cursorShown = true;
    int cursorChanges = 0;
};

HeadlessInput& Headless() {
    static HeadlessInput state;
    return state;
}

std::atomic<bool> g_CursorWanted{true};

// How a key is claimed, by virtual-key code.
enum class Claim : uint8_t {
    None,
    // A menu's key: until SDL reads it up.
    UntilUp,
    // Held as a modal window closed: SDL forgot it when the focus went to the window and reads it
    // up until its first repeat comes, so the claim lasts until the key is physically up.
    Held,
    // Read physically up: ends a little later, once a repeat that was on its way as the key went up
    // has come (and been dropped).
    HeldReleased,
};
// How often (ms) the server is asked about held keys that SDL reads up, and how long a released
// one stays claimed for a repeat on its way.
constexpr uint32_t kPhysicalPollIntervalMs = 8;
constexpr uint32_t kReleaseSettleMs = 50;

std::mutex g_ClaimMutex;
std::array<Claim, kVirtualKeyCount> g_Claims{};
std::array<uint32_t, kVirtualKeyCount> g_ReleasedAt{};
uint32_t g_LastPhysicalRead = 0;
bool g_PhysicalReadYet = false;

// The codes a claim of this code covers: a generic modifier covers its left and right keys.
template <class F>
void ForCoveredCodes(int vk, F fn) {
    fn(vk);
    switch (vk) {
    case kVkShift: fn(kVkLShift), fn(kVkRShift); break;
    case kVkControl: fn(kVkLControl), fn(kVkRControl); break;
    case kVkMenu: fn(kVkLMenu), fn(kVkRMenu); break;
    default: break;
    }
}

bool IsHeldClaim(Claim c) { return c == Claim::Held || c == Claim::HeldReleased; }

void ReadPhysicalKeys(std::span<uint8_t, kVirtualKeyCount> out);

// The raw state with the claimed keys read up; a claim whose key reads up has ended (a held one once
// the key is physically up too).
void ApplyClaims(std::span<uint8_t, kVirtualKeyCount> state) {
    auto readsUp = [&](int vk) { return (state[static_cast<size_t>(vk)] & kVirtualKeyDown) == 0; };
    const uint32_t now = TimeMs();
    bool askPhysical = false;
    {
        std::lock_guard lock(g_ClaimMutex);
        for (int vk = 0; vk < kVirtualKeyCount; ++vk)
            askPhysical |= g_Claims[static_cast<size_t>(vk)] == Claim::Held && readsUp(vk);
        askPhysical &= !g_PhysicalReadYet || now - g_LastPhysicalRead >= kPhysicalPollIntervalMs;
        if (askPhysical) {
            g_LastPhysicalRead = now;
            g_PhysicalReadYet = true;
        }
    }
    std::array<uint8_t, kVirtualKeyCount> physical{};
    if (askPhysical) ReadPhysicalKeys(physical);
    bool heldLeft = false;
    {
        std::lock_guard lock(g_ClaimMutex);
        for (int vk = 0; vk < kVirtualKeyCount; ++vk) {
            Claim& claim = g_Claims[static_cast<size_t>(vk)];
            if (claim == Claim::None) continue;
            if (!readsUp(vk)) {
                if (claim == Claim::HeldReleased) claim = Claim::Held;  // down again before its end: one hold
            } else if (claim == Claim::UntilUp) {
                claim = Claim::None;
            } else if (claim == Claim::Held && askPhysical &&
                       (physical[static_cast<size_t>(vk)] & kVirtualKeyDown) == 0) {
                claim = Claim::HeldReleased;
                g_ReleasedAt[static_cast<size_t>(vk)] = now;
            } else if (claim == Claim::HeldReleased && now - g_ReleasedAt[static_cast<size_t>(vk)] >= kReleaseSettleMs) {
                claim = Claim::None;
            }
            if (claim == Claim::None) continue;
            heldLeft |= IsHeldClaim(claim);
            ForCoveredCodes(vk, [&](int code) { state[static_cast<size_t>(code)] = 0; });
        }
    }
    if (askPhysical && !heldLeft) ReleaseX11KeysConnection();
}

// Ends the menus' claims; keys held over a modal window stay claimed until they are up.
void ClearClaims() {
    std::lock_guard lock(g_ClaimMutex);
    for (Claim& claim : g_Claims)
        if (!IsHeldClaim(claim)) claim = Claim::None;
}

void ReadRawKeyboardState(std::span<uint8_t, kVirtualKeyCount> out);

bool SdlVideoRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

void ReadPlatformKeyboardState(std::span<uint8_t, kVirtualKeyCount> out) {
    ReadRawKeyboardState(out);
    ApplyClaims(out);
}

void ClaimPlatformKey(int virtualKey) {
    if (virtualKey <= 0 || virtualKey >= kVirtualKeyCount) return;
    std::lock_guard lock(g_ClaimMutex);
    Claim& claim = g_Claims[static_cast<size_t>(virtualKey)];
    if (claim != Claim::Held) claim = Claim::UntilUp;
}

void ClaimHeldPlatformKeys() {
    std::array<uint8_t, kVirtualKeyCount> state{};
    ReadRawKeyboardState(state);
    for (int vk = 1; vk < kVirtualKeyCount; ++vk)
        if (state[static_cast<size_t>(vk)] & kVirtualKeyDown) ClaimPlatformKey(vk);
}

void ClaimKeysHeldAsModalCloses() {
    std::array<uint8_t, kVirtualKeyCount> held{};
    ReadPhysicalKeys(held);
    bool any = false;
    {
        std::lock_guard lock(g_ClaimMutex);
        for (int vk = 1; vk < kVirtualKeyCount; ++vk) {
            if ((held[static_cast<size_t>(vk)] & kVirtualKeyDown) == 0) continue;
            g_Claims[static_cast<size_t>(vk)] = Claim::Held;
            any = true;
        }
    }
    if (!any) ReleaseX11KeysConnection();  // nothing to ask the server about later
}

namespace {
// The code the windows get for the press, which the keyboard state also reads the key by.
int KeyPressVirtualKey(int sdlKeycode, int sdlScancode) {
    return VirtualKeyForKeyPress(sdlKeycode, sdlScancode, KeyArrangementOf(SdlLayoutKey));
}
}  // namespace

void ClaimPlatformKeyPress(int sdlKeycode, int sdlScancode) {
    ClaimPlatformKey(KeyPressVirtualKey(sdlKeycode, sdlScancode));
}

void UnclaimPlatformKeyPress(int sdlKeycode, int sdlScancode) {
    const int vk = KeyPressVirtualKey(sdlKeycode, sdlScancode);
    if (vk <= 0 || vk >= kVirtualKeyCount) return;
    std::lock_guard lock(g_ClaimMutex);
    g_Claims[static_cast<size_t>(vk)] = Claim::None;
}

bool PlatformKeyEventClaimed(const WindowEvent& event) {
    int vk = 0;
    switch (event.kind) {
    case WindowEventKind::KeyDown:
    case WindowEventKind::SysKeyDown:
    case WindowEventKind::KeyUp: vk = event.a; break;
    case WindowEventKind::MouseDown:
    case WindowEventKind::MouseUp: vk = MouseButtonVirtualKey(event.a); break;
    default: return false;
    }
    if (vk <= 0 || vk >= kVirtualKeyCount) return false;
    std::lock_guard lock(g_ClaimMutex);
    Claim& claim = g_Claims[static_cast<size_t>(vk)];
    if (claim == Claim::None) return false;
    // A held key's release may be SDL forgetting it as the focus leaves a box: only the server's
    // word ends that claim.
    const bool release = event.kind == WindowEventKind::KeyUp || event.kind == WindowEventKind::MouseUp;
    if (release && !IsHeldClaim(claim)) claim = Claim::None;
    return true;
}

int MouseButtonVirtualKey(int button) {
    switch (button) {
    case kMouseLeft: return kVkLButton;
    case kMouseRight: return kVkRButton;
    case kMouseMiddle: return kVkMButton;
    case kMouseX1: return kVkXButton1;
    case kMouseX2: return kVkXButton2;
    default: return 0;
    }
}

namespace {
void ReadRawKeyboardState(std::span<uint8_t, kVirtualKeyCount> out) {
    if (IsHeadless()) {
        HeadlessInput& h = Headless();
        std::lock_guard lock(h.mutex);
        std::copy(h.keys.begin(), h.keys.end(), out.begin());
        std::array<uint8_t, kVirtualKeyCount> buttons{};
        KeyboardStateFromScancodes({}, h.buttons, nullptr, buttons);
        for (size_t i = 0; i < buttons.size(); ++i) out[i] |= buttons[i];
        return;
    }
    if (!SdlVideoRunning()) {
        std::fill(out.begin(), out.end(), uint8_t{0});
        return;
    }
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    // Buttons count only while a window of ours has the mouse, as key state follows focus.
    const uint32_t buttons = SDL_GetMouseFocus() ? SDL_GetMouseState(nullptr, nullptr) : 0;
    KeyboardStateFromScancodes(std::span<const uint8_t>(keys, static_cast<size_t>(std::max(count, 0))), buttons,
                               SdlLayoutKey, out);
}
}  // namespace

namespace {
// The keys down as the desktop knows them: the X server's, else (no X) the raw state.
void ReadPhysicalKeys(std::span<uint8_t, kVirtualKeyCount> out) {
    if (!IsHeadless() && ReadX11KeysDown(out)) return;
    ReadRawKeyboardState(out);
}
}  // namespace

void ResetPlatformKeyboardState() {
    ClearClaims();
    if (IsHeadless()) {
        HeadlessInput& h = Headless();
        std::lock_guard lock(h.mutex);
        h.keys.fill(0);
        h.buttons = 0;
        return;
    }
    if (!SdlVideoRunning()) return;
    // SDL already releases its keys when the focus goes; only do it when something is still down.
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    if (std::any_of(keys, keys + std::max(count, 0), [](Uint8 k) { return k != 0; })) SDL_ResetKeyboard();
}

bool GetPlatformCursorPos(int* x, int* y) {
    if (IsHeadless()) {
        HeadlessInput& h = Headless();
        std::lock_guard lock(h.mutex);
        *x = h.cursorX;
        *y = h.cursorY;
        return true;
    }
    if (!SdlVideoRunning()) return false;
    // Over a window of ours the pointer is where that window's motion and button events put it: the
    // desktop-wide query is not kept current by every X server (remote and virtual ones refresh it
    // only at button presses). Elsewhere the desktop's answer is all there is.
    if (SDL_Window* focus = SDL_GetMouseFocus()) {
        int wx = 0, wy = 0, mx = 0, my = 0;
        SDL_GetWindowPosition(focus, &wx, &wy);
        SDL_GetMouseState(&mx, &my);
        *x = wx + mx;
        *y = wy + my;
        return true;
    }
    SDL_GetGlobalMouseState(x, y);
    return true;
}

void SetPlatformCursorShown(bool shown) { g_CursorWanted.store(shown); }
bool PlatformCursorWanted() { return g_CursorWanted.load(); }

void SyncPlatformCursor() {
    const bool wanted = g_CursorWanted.load();
    if (IsHeadless()) {
        HeadlessInput& h = Headless();
        std::lock_guard lock(h.mutex);
        if (h.cursorShown != wanted) {
            h.cursorShown = wanted;
            ++h.cursorChanges;
        }
        return;
    }
    if (!SdlVideoRunning()) return;
    const int now = SDL_ShowCursor(SDL_QUERY);
    if ((now == SDL_ENABLE) != wanted) SDL_ShowCursor(wanted ? SDL_ENABLE : SDL_DISABLE);
}

void SetHeadlessKeyDown(int virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey >= kVirtualKeyCount) return;
    HeadlessInput& h = Headless();
    std::lock_guard lock(h.mutex);
    h.keys[static_cast<size_t>(virtualKey)] = down ? kVirtualKeyDown : 0;
}

void SetHeadlessMouseButtons(uint32_t sdlButtonMask) {
    HeadlessInput& h = Headless();
    std::lock_guard lock(h.mutex);
    h.buttons = sdlButtonMask;
}

void SetHeadlessCursorPos(int x, int y) {
    HeadlessInput& h = Headless();
    std::lock_guard lock(h.mutex);
    h.cursorX = x;
    h.cursorY = y;
}

bool HeadlessCursorShown() {
    HeadlessInput& h = Headless();
    std::lock_guard lock(h.mutex);
    return h.cursorShown;
}

int HeadlessCursorChanges() {
    HeadlessInput& h = Headless();
    std::lock_guard lock(h.mutex);
    return h.cursorChanges;
}

void ResetHeadlessInput() {
    HeadlessInput& h = Headless();
    std::lock_guard lock(h.mutex);
    h.keys.fill(0);
    h.buttons = 0;
    h.cursorX = h.cursorY = 0;
    h.cursorShown = true;
    h.cursorChanges = 0;
    g_CursorWanted.store(true);
    {
        std::lock_guard claimLock(g_ClaimMutex);
        g_Claims.fill(Claim::None);
        g_PhysicalReadYet = false;
    }
    ReleaseX11KeysConnection();
}
