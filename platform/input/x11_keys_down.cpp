// The server's keys by SDL scancode. libX11 is the one SDL's X11 driver loaded; its calls are looked
// up there.
#include "platform/input/x11_keys_down.h"

#include <SDL.h>
#include <dlfcn.h>
#include <linux/input-event-codes.h>

#include <array>
#include <mutex>

// After our own headers: the X headers define words such as None and Bool.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// X key numbers of an evdev server are the kernel's key codes plus this.
constexpr int kEvdevOffset = 8;

// Pairs a Linux kernel key code with the SDL scancode it stands for. KeyboardStateFromX11Keymap
// scans the table below entry by entry, so a key that is down but has no entry here is never
// reported.
struct KernelKey {
    int kernelCode;
    SDL_Scancode scancode;
};

// The kernel's key codes of the keys that have a code for scripts, as SDL reads them on an evdev
// server.
constexpr KernelKey kKernelKeys[] = {
    {KEY_ESC, SDL_SCANCODE_ESCAPE},
    {KEY_1, SDL_SCANCODE_1}, {KEY_2, SDL_SCANCODE_2}, {KEY_3, SDL_SCANCODE_3}, {KEY_4, SDL_SCANCODE_4},
    {KEY_5, SDL_SCANCODE_5}, {KEY_6, SDL_SCANCODE_6}, {KEY_7, SDL_SCANCODE_7}, {KEY_8, SDL_SCANCODE_8},
    {KEY_9, SDL_SCANCODE_9}, {KEY_0, SDL_SCANCODE_0},
    {KEY_MINUS, SDL_SCANCODE_MINUS}, {KEY_EQUAL, SDL_SCANCODE_EQUALS}, {KEY_BACKSPACE, SDL_SCANCODE_BACKSPACE},
    {KEY_TAB, SDL_SCANCODE_TAB},
    {KEY_Q, SDL_SCANCODE_Q}, {KEY_W, SDL_SCANCODE_W}, {KEY_E, SDL_SCANCODE_E}, {KEY_R, SDL_SCANCODE_R},
    {KEY_T, SDL_SCANCODE_T}, {KEY_Y, SDL_SCANCODE_Y}, {KEY_U, SDL_SCANCODE_U}, {KEY_I, SDL_SCANCODE_I},
    {KEY_O, SDL_SCANCODE_O}, {KEY_P, SDL_SCANCODE_P},
    {KEY_LEFTBRACE, SDL_SCANCODE_LEFTBRACKET}, {KEY_RIGHTBRACE, SDL_SCANCODE_RIGHTBRACKET},
    {KEY_ENTER, SDL_SCANCODE_RETURN}, {KEY_LEFTCTRL, SDL_SCANCODE_LCTRL},
    {KEY_A, SDL_SCANCODE_A}, {KEY_S, SDL_SCANCODE_S}, {KEY_D, SDL_SCANCODE_D}, {KEY_F, SDL_SCANCODE_F},
    {KEY_G, SDL_SCANCODE_G}, {KEY_H, SDL_SCANCODE_H}, {KEY_J, SDL_SCANCODE_J}, {KEY_K, SDL_SCANCODE_K},
    {KEY_L, SDL_SCANCODE_L},
    {KEY_SEMICOLON, SDL_SCANCODE_SEMICOLON}, {KEY_APOSTROPHE, SDL_SCANCODE_APOSTROPHE},
    {KEY_GRAVE, SDL_SCANCODE_GRAVE}, {KEY_LEFTSHIFT, SDL_SCANCODE_LSHIFT}, {KEY_BACKSLASH, SDL_SCANCODE_BACKSLASH},
    {KEY_Z, SDL_SCANCODE_Z}, {KEY_X, SDL_SCANCODE_X}, {KEY_C, SDL_SCANCODE_C}, {KEY_V, SDL_SCANCODE_V},
    {KEY_B, SDL_SCANCODE_B}, {KEY_N, SDL_SCANCODE_N}, {KEY_M, SDL_SCANCODE_M},
    {KEY_COMMA, SDL_SCANCODE_COMMA}, {KEY_DOT, SDL_SCANCODE_PERIOD}, {KEY_SLASH, SDL_SCANCODE_SLASH},
    {KEY_RIGHTSHIFT, SDL_SCANCODE_RSHIFT}, {KEY_KPASTERISK, SDL_SCANCODE_KP_MULTIPLY},
    {KEY_LEFTALT, SDL_SCANCODE_LALT}, {KEY_SPACE, SDL_SCANCODE_SPACE}, {KEY_CAPSLOCK, SDL_SCANCODE_CAPSLOCK},
    {KEY_F1, SDL_SCANCODE_F1}, {KEY_F2, SDL_SCANCODE_F2}, {KEY_F3, SDL_SCANCODE_F3}, {KEY_F4, SDL_SCANCODE_F4},
    {KEY_F5, SDL_SCANCODE_F5}, {KEY_F6, SDL_SCANCODE_F6}, {KEY_F7, SDL_SCANCODE_F7}, {KEY_F8, SDL_SCANCODE_F8},
    {KEY_F9, SDL_SCANCODE_F9}, {KEY_F10, SDL_SCANCODE_F10},
    {KEY_NUMLOCK, SDL_SCANCODE_NUMLOCKCLEAR}, {KEY_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK},
    {KEY_KP7, SDL_SCANCODE_KP_7}, {KEY_KP8, SDL_SCANCODE_KP_8}, {KEY_KP9, SDL_SCANCODE_KP_9},
    {KEY_KPMINUS, SDL_SCANCODE_KP_MINUS},
    {KEY_KP4, SDL_SCANCODE_KP_4}, {KEY_KP5, SDL_SCANCODE_KP_5}, {KEY_KP6, SDL_SCANCODE_KP_6},
    {KEY_KPPLUS, SDL_SCANCODE_KP_PLUS},
    {KEY_KP1, SDL_SCANCODE_KP_1}, {KEY_KP2, SDL_SCANCODE_KP_2}, {KEY_KP3, SDL_SCANCODE_KP_3},
    {KEY_KP0, SDL_SCANCODE_KP_0}, {KEY_KPDOT, SDL_SCANCODE_KP_PERIOD},
    {KEY_ZENKAKUHANKAKU, SDL_SCANCODE_LANG5}, {KEY_102ND, SDL_SCANCODE_NONUSBACKSLASH},
    {KEY_F11, SDL_SCANCODE_F11}, {KEY_F12, SDL_SCANCODE_F12},
    {KEY_RO, SDL_SCANCODE_INTERNATIONAL1}, {KEY_KATAKANA, SDL_SCANCODE_LANG3}, {KEY_HIRAGANA, SDL_SCANCODE_LANG4},
    {KEY_HENKAN, SDL_SCANCODE_INTERNATIONAL4}, {KEY_KATAKANAHIRAGANA, SDL_SCANCODE_INTERNATIONAL2},
    {KEY_MUHENKAN, SDL_SCANCODE_INTERNATIONAL5}, {KEY_KPJPCOMMA, SDL_SCANCODE_INTERNATIONAL6},
    {KEY_KPENTER, SDL_SCANCODE_KP_ENTER}, {KEY_RIGHTCTRL, SDL_SCANCODE_RCTRL},
    {KEY_KPSLASH, SDL_SCANCODE_KP_DIVIDE}, {KEY_SYSRQ, SDL_SCANCODE_PRINTSCREEN},
    {KEY_RIGHTALT, SDL_SCANCODE_RALT},
    {KEY_HOME, SDL_SCANCODE_HOME}, {KEY_UP, SDL_SCANCODE_UP}, {KEY_PAGEUP, SDL_SCANCODE_PAGEUP},
    {KEY_LEFT, SDL_SCANCODE_LEFT}, {KEY_RIGHT, SDL_SCANCODE_RIGHT}, {KEY_END, SDL_SCANCODE_END},
    {KEY_DOWN, SDL_SCANCODE_DOWN}, {KEY_PAGEDOWN, SDL_SCANCODE_PAGEDOWN}, {KEY_INSERT, SDL_SCANCODE_INSERT},
    {KEY_DELETE, SDL_SCANCODE_DELETE},
    {KEY_MUTE, SDL_SCANCODE_MUTE}, {KEY_VOLUMEDOWN, SDL_SCANCODE_VOLUMEDOWN}, {KEY_VOLUMEUP, SDL_SCANCODE_VOLUMEUP},
    {KEY_KPEQUAL, SDL_SCANCODE_KP_EQUALS}, {KEY_PAUSE, SDL_SCANCODE_PAUSE}, {KEY_KPCOMMA, SDL_SCANCODE_KP_COMMA},
    {KEY_HANGEUL, SDL_SCANCODE_LANG1}, {KEY_HANJA, SDL_SCANCODE_LANG2}, {KEY_YEN, SDL_SCANCODE_INTERNATIONAL3},
    {KEY_LEFTMETA, SDL_SCANCODE_LGUI}, {KEY_RIGHTMETA, SDL_SCANCODE_RGUI}, {KEY_COMPOSE, SDL_SCANCODE_APPLICATION},
    {KEY_F13, SDL_SCANCODE_F13}, {KEY_F14, SDL_SCANCODE_F14}, {KEY_F15, SDL_SCANCODE_F15},
    {KEY_F16, SDL_SCANCODE_F16}, {KEY_F17, SDL_SCANCODE_F17}, {KEY_F18, SDL_SCANCODE_F18},
    {KEY_F19, SDL_SCANCODE_F19}, {KEY_F20, SDL_SCANCODE_F20}, {KEY_F21, SDL_SCANCODE_F21},
    {KEY_F22, SDL_SCANCODE_F22}, {KEY_F23, SDL_SCANCODE_F23}, {KEY_F24, SDL_SCANCODE_F24},
};

// 32 bytes of 8 bits give 256 key numbers. A kernel code whose number, after adding 8, reaches 256
// has no bit in the table and is read as up.
constexpr int kX11KeyNumbers = static_cast<int>(kX11KeymapBytes) * 8;

// Entry points found at run time in the libX11 that is already loaded. Library hands out this
// struct only when all four were found.
struct KeysLibrary {
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XQueryKeymap) queryKeymap = nullptr;
    decltype(&XKeysymToKeycode) keysymToKeycode = nullptr;
};

// dlsym yields null for a name it cannot find, which leaves fn null and keeps Library's bound
// false.
template <class T>
void Bind(void* lib, const char* name, T& fn) {
    fn = reinterpret_cast<T>(dlsym(lib, name));
}

// Binds at most once per process, under call_once. bound is written inside the call and read after
// it, so every caller sees the same result: the library, or null for good.
const KeysLibrary* Library() {
    static KeysLibrary lib;
    static bool bound = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_NOLOAD only returns a library that SDL's X11 driver already mapped and never loads
        // one. Under any other video driver, or with no X11 driver, this stays null.
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (!x11) return;
        Bind(x11, "XOpenDisplay", lib.openDisplay);
        Bind(x11, "XCloseDisplay", lib.closeDisplay);
        Bind(x11, "XQueryKeymap", lib.queryKeymap);
        Bind(x11, "XKeysymToKeycode", lib.keysymToKeycode);
        bound = lib.openDisplay && lib.closeDisplay && lib.queryKeymap && lib.keysymToKeycode;
    });
    return bound ? &lib : nullptr;
}

// Guards g_Display, which ReadX11KeysDown and ReleaseX11KeysConnection share from any thread.
std::mutex g_Mutex;
Display* g_Display = nullptr;

// The connection, opened when missing; null when the server's keys are not numbered as the kernel's.
Display* Connection(const KeysLibrary& lib) {
    // The caller holds g_Mutex. A null display name makes Xlib use $DISPLAY. A server that fails
    // the check below is closed, not cached, so each later read opens and checks it again.
    if (g_Display) return g_Display;
    Display* d = lib.openDisplay(nullptr);
    if (!d) return nullptr;
    // The arrow keys tell an evdev server from the old keyboard driver's numbering.
    if (lib.keysymToKeycode(d, XK_Up) != KEY_UP + kEvdevOffset) {
        lib.closeDisplay(d);
        return nullptr;
    }
    g_Display = d;
    return d;
}

}  // namespace

// Builds a down-flag per SDL scancode from the listed keys, then lets the shared converter assign
// codes. The mouse mask is 0 because the X bit table holds only keys.
void KeyboardStateFromX11Keymap(std::span<const uint8_t, kX11KeymapBytes> keymap, LayoutKeyFn layoutKey,
                                std::span<uint8_t, kVirtualKeyCount> out) {
    std::array<uint8_t, SDL_NUM_SCANCODES> scancodes{};
    for (const KernelKey& k : kKernelKeys) {
        const int number = k.kernelCode + kEvdevOffset;
        // For example, KEY_ESC is 1, which gives X key 9. That is bit 9 % 8 = 1 of byte 9 / 8 = 1,
        // and when it is set SDL_SCANCODE_ESCAPE is marked down.
        if (number < kX11KeyNumbers && (keymap[size_t(number / 8)] >> (number % 8)) & 1) scancodes[k.scancode] = 1;
    }
    KeyboardStateFromScancodes(scancodes, 0, layoutKey, out);
}

// Returns false, leaving out untouched, unless libX11 was found, SDL video is up and its current
// driver is "x11". Under Wayland, for instance, SDL reports another driver name.
bool ReadX11KeysDown(std::span<uint8_t, kVirtualKeyCount> out) {
    const KeysLibrary* lib = Library();
    if (!lib || SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "x11") != 0) return false;
    // Filled by XQueryKeymap as plain chars. Only the query runs under the lock; the conversion
    // afterwards uses this private copy.
    std::array<char, kX11KeymapBytes> bits{};
    {
        std::lock_guard lock(g_Mutex);
        Display* d = Connection(*lib);
        if (!d) return false;
        lib->queryKeymap(d, bits.data());
    }
    std::array<uint8_t, kX11KeymapBytes> keymap{};
    // The bytes are turned to uint8_t to fit the converter's span. The bit test then works on
    // values 0..255, whatever the signedness of char.
    for (size_t i = 0; i < bits.size(); ++i) keymap[i] = static_cast<uint8_t>(bits[i]);
    // With SdlLayoutKey, keys give their codes by the current layout, just as a key press would.
    KeyboardStateFromX11Keymap(keymap, SdlLayoutKey, out);
    return true;
}

// Safe to call when no connection is open. Library() is already bound whenever g_Display is set,
// so the close goes through the same library. The next ReadX11KeysDown then opens a new
// connection.
void ReleaseX11KeysConnection() {
    std::lock_guard lock(g_Mutex);
    if (!g_Display) return;
    if (const KeysLibrary* lib = Library()) lib->closeDisplay(g_Display);
    g_Display = nullptr;
}
