#include "platform/input/input_source.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "platform/backend.h"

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

bool SdlVideoRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

int LayoutKey(int scancode) { return SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode)); }

}  // namespace

void ReadPlatformKeyboardState(std::span<uint8_t, kVirtualKeyCount> out) {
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
                               LayoutKey, out);
}

void ResetPlatformKeyboardState() {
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
}
