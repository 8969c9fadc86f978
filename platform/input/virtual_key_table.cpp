#include "platform/input/virtual_key_table.h"

#include <SDL.h>

#include <algorithm>

namespace {

struct ScancodeKey {
    SDL_Scancode scancode;
    uint8_t virtualKey;
};

// Keys that are not runs of letters, digits or function keys. Japanese keyboards: the "ろ" key
// (International1) is 0xE2, the yen key (International3) 0xDC, カタカナ/ひらがな 0x15, 変換 0x1C,
// 無変換 0x1D.
constexpr ScancodeKey kSingleKeys[] = {
    {SDL_SCANCODE_RETURN, 0x0D},       {SDL_SCANCODE_ESCAPE, 0x1B},       {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09},          {SDL_SCANCODE_SPACE, 0x20},        {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_EQUALS, 0xBB},       {SDL_SCANCODE_LEFTBRACKET, 0xDB},  {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_BACKSLASH, 0xDC},    {SDL_SCANCODE_NONUSHASH, 0xDC},    {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},   {SDL_SCANCODE_GRAVE, 0xC0},        {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_PERIOD, 0xBE},       {SDL_SCANCODE_SLASH, 0xBF},        {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C},  {SDL_SCANCODE_SCROLLLOCK, 0x91},   {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_INSERT, 0x2D},       {SDL_SCANCODE_HOME, 0x24},         {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_DELETE, 0x2E},       {SDL_SCANCODE_END, 0x23},          {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_RIGHT, 0x27},        {SDL_SCANCODE_LEFT, 0x25},         {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_UP, 0x26},           {SDL_SCANCODE_NUMLOCKCLEAR, 0x90}, {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},  {SDL_SCANCODE_KP_MINUS, 0x6D},     {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_ENTER, 0x0D},     {SDL_SCANCODE_KP_0, 0x60},         {SDL_SCANCODE_KP_PERIOD, 0x6E},
    {SDL_SCANCODE_KP_COMMA, 0x6C},     {SDL_SCANCODE_NONUSBACKSLASH, 0xE2}, {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_HELP, 0x2F},         {SDL_SCANCODE_SELECT, 0x29},       {SDL_SCANCODE_EXECUTE, 0x2B},
    {SDL_SCANCODE_CANCEL, 0x03},       {SDL_SCANCODE_CLEAR, 0x0C},        {SDL_SCANCODE_KP_CLEAR, 0x0C},
    {SDL_SCANCODE_SLEEP, 0x5F},        {SDL_SCANCODE_MUTE, 0xAD},         {SDL_SCANCODE_AUDIOMUTE, 0xAD},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},   {SDL_SCANCODE_VOLUMEUP, 0xAF},     {SDL_SCANCODE_AUDIONEXT, 0xB0},
    {SDL_SCANCODE_AUDIOPREV, 0xB1},    {SDL_SCANCODE_AUDIOSTOP, 0xB2},    {SDL_SCANCODE_AUDIOPLAY, 0xB3},
    {SDL_SCANCODE_INTERNATIONAL1, 0xE2}, {SDL_SCANCODE_INTERNATIONAL2, 0x15}, {SDL_SCANCODE_INTERNATIONAL3, 0xDC},
    {SDL_SCANCODE_INTERNATIONAL4, 0x1C}, {SDL_SCANCODE_INTERNATIONAL5, 0x1D}, {SDL_SCANCODE_LANG1, 0x15},
    {SDL_SCANCODE_LANG2, 0x19},
    {SDL_SCANCODE_LCTRL, kVkLControl}, {SDL_SCANCODE_LSHIFT, kVkLShift},  {SDL_SCANCODE_LALT, kVkLMenu},
    {SDL_SCANCODE_LGUI, 0x5B},         {SDL_SCANCODE_RCTRL, kVkRControl}, {SDL_SCANCODE_RSHIFT, kVkRShift},
    {SDL_SCANCODE_RALT, kVkRMenu},     {SDL_SCANCODE_RGUI, 0x5C},
};

using ScancodeTable = std::array<uint8_t, SDL_NUM_SCANCODES>;

constexpr ScancodeTable BuildScancodeTable() {
    ScancodeTable t{};
    for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = static_cast<uint8_t>('A' + i);
    // SDL numbers the digit row 1..9 then 0.
    for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_1 + i] = static_cast<uint8_t>('1' + i);
    t[SDL_SCANCODE_0] = '0';
    for (int i = 0; i < 12; ++i) t[SDL_SCANCODE_F1 + i] = static_cast<uint8_t>(0x70 + i);
    for (int i = 0; i < 12; ++i) t[SDL_SCANCODE_F13 + i] = static_cast<uint8_t>(0x7C + i);
    for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_KP_1 + i] = static_cast<uint8_t>(0x61 + i);
    for (const ScancodeKey& k : kSingleKeys) t[k.scancode] = k.virtualKey;
    return t;
}

constexpr ScancodeTable kScancodeTable = BuildScancodeTable();

struct CharacterKey {
    char character;
    uint8_t virtualKey;
};

// Punctuation keys by the character they type, wherever the layout puts them; "<" is the extra key
// of 102-key keyboards.
constexpr CharacterKey kPunctuationKeys[] = {
    {';', 0xBA}, {'=', 0xBB}, {',', 0xBC}, {'-', 0xBD}, {'.', 0xBE}, {'/', 0xBF}, {'`', 0xC0},
    {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'\'', 0xDE}, {'<', 0xE2},
};

// The code of what the key types on the layout (its keycode): letters, digits and the punctuation
// above. 0 for anything else, which then goes by position: a key typing a character outside that set
// (a letter of another script, "ù") keeps the code of where it sits.
int VirtualKeyFromLayoutCharacter(int keycode) {
    if (keycode >= SDLK_a && keycode <= SDLK_z) return 'A' + (keycode - SDLK_a);
    if (keycode >= SDLK_0 && keycode <= SDLK_9) return '0' + (keycode - SDLK_0);
    for (const CharacterKey& k : kPunctuationKeys)
        if (keycode == k.character) return k.virtualKey;
    return 0;
}

// The punctuation keys of a Japanese keyboard by place, each with a code of its own: "^" is 0xDE,
// "@" 0xC0, ";" 0xBB and ":" 0xBA, the yen key 0xDC and the "ろ" key 0xE2, though both type "\".
// The 半角/全角 key (in the US "`" place) gives 0xF3, so that it does not share "@"'s code.
constexpr ScancodeKey kJapaneseKeys[] = {
    {SDL_SCANCODE_GRAVE, 0xF3},         {SDL_SCANCODE_MINUS, 0xBD},          {SDL_SCANCODE_EQUALS, 0xDE},
    {SDL_SCANCODE_INTERNATIONAL3, 0xDC}, {SDL_SCANCODE_LEFTBRACKET, 0xC0},   {SDL_SCANCODE_RIGHTBRACKET, 0xDB},
    {SDL_SCANCODE_SEMICOLON, 0xBB},     {SDL_SCANCODE_APOSTROPHE, 0xBA},     {SDL_SCANCODE_BACKSLASH, 0xDD},
    {SDL_SCANCODE_NONUSHASH, 0xDD},     {SDL_SCANCODE_INTERNATIONAL1, 0xE2}, {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_PERIOD, 0xBE},        {SDL_SCANCODE_SLASH, 0xBF},
};

bool TypesCharacter(int keycode) { return keycode > 0 && (keycode & SDLK_SCANCODE_MASK) == 0; }

int VirtualKeyOnLayout(int keycode, int scancode, KeyArrangement arrangement) {
    if (arrangement == KeyArrangement::Japanese)
        for (const ScancodeKey& k : kJapaneseKeys)
            if (scancode == k.scancode) return k.virtualKey;
    if (int vk = VirtualKeyFromLayoutCharacter(keycode)) return vk;
    return VirtualKeyFromScancode(scancode);
}

}  // namespace

int VirtualKeyFromScancode(int sdlScancode) {
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    return kScancodeTable[static_cast<size_t>(sdlScancode)];
}

int GenericVirtualKey(int virtualKey) {
    switch (virtualKey) {
    case kVkLShift: case kVkRShift: return kVkShift;
    case kVkLControl: case kVkRControl: return kVkControl;
    case kVkLMenu: case kVkRMenu: return kVkMenu;
    default: return virtualKey;
    }
}

int SdlLayoutKey(int sdlScancode) { return SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sdlScancode)); }

KeyArrangement KeyArrangementOf(LayoutKeyFn layoutKey) {
    return layoutKey && TypesCharacter(layoutKey(SDL_SCANCODE_INTERNATIONAL3)) ? KeyArrangement::Japanese
                                                                                : KeyArrangement::ByCharacter;
}

int VirtualKeyForKeyPress(int sdlKeycode, int sdlScancode, KeyArrangement arrangement) {
    return GenericVirtualKey(VirtualKeyOnLayout(sdlKeycode, sdlScancode, arrangement));
}

void KeyboardStateFromScancodes(std::span<const uint8_t> scancodeDown, uint32_t mouseButtons,
                                LayoutKeyFn layoutKey, std::span<uint8_t, kVirtualKeyCount> out) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    const size_t n = std::min(scancodeDown.size(), kScancodeTable.size());
    const KeyArrangement arrangement = KeyArrangementOf(layoutKey);
    for (size_t sc = 0; sc < n; ++sc) {
        if (!scancodeDown[sc]) continue;
        const int scancode = static_cast<int>(sc);
        const int vk =
            layoutKey ? VirtualKeyOnLayout(layoutKey(scancode), scancode, arrangement) : VirtualKeyFromScancode(scancode);
        if (vk == 0) continue;
        out[static_cast<size_t>(vk)] = kVirtualKeyDown;
        out[static_cast<size_t>(GenericVirtualKey(vk))] = kVirtualKeyDown;
    }
    const auto button = [&](uint32_t mask, int vk) {
        if (mouseButtons & mask) out[static_cast<size_t>(vk)] = kVirtualKeyDown;
    };
    button(kSdlButtonLeftMask, kVkLButton);
    button(kSdlButtonRightMask, kVkRButton);
    button(kSdlButtonMiddleMask, kVkMButton);
    button(kSdlButtonX1Mask, kVkXButton1);
    button(kSdlButtonX2Mask, kVkXButton2);
}
