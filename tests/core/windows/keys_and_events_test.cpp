// The scancode table, keyboard-state tables and the translation of SDL's events.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/input/virtual_key_table.h"
#include "platform/input/x11_keys_down.h"
#include "platform/window/sdl_event_translator.h"

namespace {

// VirtualKeyFromScancode maps a key by its position alone, so each modifier gets its sided code
// and no layout is consulted; anything outside the scancode table gives 0.
TEST(VirtualKeyTable, PositionsGiveTheirCodes) {
    struct Case {
        SDL_Scancode scancode;
        int vk;
    };
    // Letters give their uppercase ASCII code (A 0x41, Z 0x5A) and digits 0x30 to 0x39. F keys
    // count up from 0x70, so F24 is 0x70 + 23 = 0x87. Keypad digits start at 0x60, and Return and
    // keypad Enter both give 0x0D.
    const Case cases[] = {
        {SDL_SCANCODE_A, 0x41},        {SDL_SCANCODE_Z, 0x5A},          {SDL_SCANCODE_1, 0x31},
        {SDL_SCANCODE_9, 0x39},        {SDL_SCANCODE_0, 0x30},          {SDL_SCANCODE_F1, 0x70},
        {SDL_SCANCODE_F10, 0x79},      {SDL_SCANCODE_F12, 0x7B},        {SDL_SCANCODE_F13, 0x7C},
        {SDL_SCANCODE_F24, 0x87},      {SDL_SCANCODE_KP_0, 0x60},       {SDL_SCANCODE_KP_1, 0x61},
        {SDL_SCANCODE_KP_9, 0x69},     {SDL_SCANCODE_RETURN, 0x0D},     {SDL_SCANCODE_KP_ENTER, 0x0D},
        {SDL_SCANCODE_ESCAPE, 0x1B},   {SDL_SCANCODE_SPACE, 0x20},      {SDL_SCANCODE_LEFT, 0x25},
        {SDL_SCANCODE_UP, 0x26},       {SDL_SCANCODE_RIGHT, 0x27},      {SDL_SCANCODE_DOWN, 0x28},
        {SDL_SCANCODE_LSHIFT, 0xA0},   {SDL_SCANCODE_RSHIFT, 0xA1},     {SDL_SCANCODE_LCTRL, 0xA2},
        {SDL_SCANCODE_RCTRL, 0xA3},    {SDL_SCANCODE_LALT, 0xA4},       {SDL_SCANCODE_RALT, 0xA5},
        {SDL_SCANCODE_SEMICOLON, 0xBA}, {SDL_SCANCODE_GRAVE, 0xC0},     {SDL_SCANCODE_INTERNATIONAL1, 0xE2},
        {SDL_SCANCODE_INTERNATIONAL3, 0xDC}, {SDL_SCANCODE_PAUSE, 0x13}, {SDL_SCANCODE_PRINTSCREEN, 0x2C},
    };
    // The streamed scancode names the failing row, since every mismatch in the loop would
    // otherwise read alike.
    for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromScancode(c.scancode), c.vk) << c.scancode;
    EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_UNKNOWN), 0);
    // These check both ends of the valid range: one below 0 and one past the last scancode each
    // give 0 rather than reading outside the table.
    EXPECT_EQ(VirtualKeyFromScancode(-1), 0);
    EXPECT_EQ(VirtualKeyFromScancode(SDL_NUM_SCANCODES), 0);
}

TEST(VirtualKeyTable, PressesReportGenericModifiersAndLayoutLetters) {
    constexpr KeyArrangement kOrdinary = KeyArrangement::ByCharacter;
    // Unlike the position table, a press reports the generic modifier: right Shift gives 0x10
    // here, where VirtualKeyFromScancode gives its sided 0xA1.
    EXPECT_EQ(VirtualKeyForKeyPress(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, kOrdinary), 0x10);
    EXPECT_EQ(VirtualKeyForKeyPress(SDLK_LCTRL, SDL_SCANCODE_LCTRL, kOrdinary), 0x11);
    EXPECT_EQ(VirtualKeyForKeyPress(SDLK_RALT, SDL_SCANCODE_RALT, kOrdinary), 0x12);
    // A French layout: the key in the Q position types "a".
    EXPECT_EQ(VirtualKeyForKeyPress(SDLK_a, SDL_SCANCODE_Q, kOrdinary), 0x41);
    // The digit row goes by position: the key that types "&" on that layout still sits where 1 is
    // and gives 0x31.
    EXPECT_EQ(VirtualKeyForKeyPress(SDLK_AMPERSAND, SDL_SCANCODE_1, kOrdinary), 0x31);
}

TEST(VirtualKeyTable, KeyboardStateSetsSidedAndGenericCodesAndButtons) {
    // Indexed by scancode; a nonzero byte means that key is down.
    std::array<uint8_t, SDL_NUM_SCANCODES> down{};
    down[SDL_SCANCODE_RCTRL] = 1;
    down[SDL_SCANCODE_Q] = 1;
    std::array<uint8_t, kVirtualKeyCount> state{};
    // Filling with 0x55 first shows that every entry is rewritten, not only the held ones: each
    // code not held must come back as 0.
    state.fill(0x55);
    // No layout callback is given, so Q goes by position. Right Ctrl sets both its sided 0xA3 and
    // the generic 0x11, Q gives 0x51, and the three button masks give 0x01, 0x04 and 0x06. A held
    // entry reads 0x80.
    KeyboardStateFromScancodes(down, kSdlButtonLeftMask | kSdlButtonMiddleMask | kSdlButtonX2Mask, nullptr, state);
    std::array<uint8_t, kVirtualKeyCount> expected{};
    for (int vk : {0xA3, 0x11, 0x51, 0x01, 0x04, 0x06}) expected[static_cast<size_t>(vk)] = 0x80;
    EXPECT_EQ(state, expected);

    // With a layout, letters follow it.
    KeyboardStateFromScancodes(down, 0, [](int sc) { return sc == SDL_SCANCODE_Q ? int{SDLK_a} : 0; }, state);
    EXPECT_EQ(state[0x41], 0x80);
    EXPECT_EQ(state[0x51], 0);
}

// The X server's table of keys down (by X key number, as the keyboard sends them) reads as SDL's
// state would: Return 36, Left Shift 50, N 57, keypad Enter 104, Up 111, F11 95; the layout decides
// what a letter key gives, as for a press.
TEST(VirtualKeyTable, TheServersKeysDownReadAsTheKeyboardState) {
    std::array<uint8_t, kX11KeymapBytes> keymap{};
    // Each X key number is one bit: byte number / 8, bit number % 8. So Return (36) is bit 4 of
    // byte 4, and F11 (95) is bit 7 of byte 11.
    for (int number : {36, 50, 57, 104, 111, 95}) keymap[size_t(number / 8)] |= uint8_t(1u << (number % 8));
    std::array<uint8_t, kVirtualKeyCount> state{};
    state.fill(0x55);
    KeyboardStateFromX11Keymap(keymap, nullptr, state);
    std::array<uint8_t, kVirtualKeyCount> expected{};
    // Six keys give six codes, but not one each. Return and keypad Enter share 0x0D, while Left
    // Shift adds the generic 0x10 beside its sided 0xA0.
    for (int vk : {0x0D, 0xA0, 0x10, 0x4E, 0x26, 0x7A}) expected[static_cast<size_t>(vk)] = 0x80;
    EXPECT_EQ(state, expected);

    // On the French layout the key in the US M place (58) types ",".
    keymap = {};
    keymap[58 / 8] = uint8_t(1u << (58 % 8));
    // The layout callback is keyed by SDL scancode, not by X key number, so X key 58 has to be
    // read as SDL_SCANCODE_M before the layout is asked what it types.
    KeyboardStateFromX11Keymap(keymap, [](int sc) { return sc == SDL_SCANCODE_M ? int{SDLK_COMMA} : 0; }, state);
    EXPECT_EQ(state[0xBC], 0x80);
    // The code of the US key in that place, 0x4D for M, must not also be set.
    EXPECT_EQ(state[0x4D], 0);
}

// A key gives the code of what it types on the layout: letters, digits and punctuation wherever the
// layout puts them, never the letter of the US key in that place. X key numbers in the comments.
struct LayoutCase {
    // Used only to label a failing case through SCOPED_TRACE.
    const char* layout;
    SDL_Scancode position;  // where the key sits (the US key there)
    SDL_Keycode typed;      // what it types on the layout, as SDL reports it
    // The code expected both from a press and from the keyboard-state table.
    int vk;
};
// Where the typed keycode is an accented letter, another script, a dead key or a colon, the code
// falls back to that of the US key in the same place, as the "goes by position" rows show.
constexpr LayoutCase kLayoutCases[] = {
    {"us", SDL_SCANCODE_A, SDLK_a, 0x41},
    {"us", SDL_SCANCODE_M, SDLK_m, 0x4D},
    {"us", SDL_SCANCODE_Q, SDLK_q, 0x51},
    {"us", SDL_SCANCODE_COMMA, SDLK_COMMA, 0xBC},
    {"us", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0xBA},
    {"fr", SDL_SCANCODE_M, SDLK_COMMA, 0xBC},         // 58
    {"fr", SDL_SCANCODE_SEMICOLON, SDLK_m, 0x4D},     // 47
    {"fr", SDL_SCANCODE_Q, SDLK_a, 0x41},             // 24
    {"fr", SDL_SCANCODE_COMMA, SDLK_SEMICOLON, 0xBA}, // 59
    {"fr", SDL_SCANCODE_2, SDLK_2, 0x32},             // 11: types "é"; SDL keeps the digit row's digits
    {"fr", SDL_SCANCODE_APOSTROPHE, 0xF9, 0xDE},      // 48: "ù" goes by position
    {"fr", SDL_SCANCODE_PERIOD, SDLK_COLON, 0xBE},    // 60: ":" goes by position
    {"fr", SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, 0xE2},  // 94
    {"dvorak", SDL_SCANCODE_Q, SDLK_QUOTE, 0xDE},     // 24
    {"dvorak", SDL_SCANCODE_W, SDLK_COMMA, 0xBC},     // 25
    {"dvorak", SDL_SCANCODE_E, SDLK_PERIOD, 0xBE},    // 26
    {"dvorak", SDL_SCANCODE_Z, SDLK_SEMICOLON, 0xBA}, // 52
    {"dvorak", SDL_SCANCODE_SEMICOLON, SDLK_s, 0x53}, // 47
    {"dvorak", SDL_SCANCODE_LEFTBRACKET, SDLK_SLASH, 0xBF},  // 34
    {"dvorak", SDL_SCANCODE_RIGHTBRACKET, SDLK_EQUALS, 0xBB},  // 35
    {"dvorak", SDL_SCANCODE_APOSTROPHE, SDLK_MINUS, 0xBD},  // 48
    {"dvorak", SDL_SCANCODE_MINUS, SDLK_LEFTBRACKET, 0xDB},  // 20
    {"dvorak", SDL_SCANCODE_EQUALS, SDLK_RIGHTBRACKET, 0xDD},  // 21
    {"de", SDL_SCANCODE_Y, SDLK_z, 0x5A},             // 29
    {"de", SDL_SCANCODE_Z, SDLK_y, 0x59},             // 52
    {"de", SDL_SCANCODE_SLASH, SDLK_MINUS, 0xBD},     // 61
    {"de", SDL_SCANCODE_GRAVE, SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_UNKNOWN), 0xC0},  // 49: the dead "^"
    {"ru", SDL_SCANCODE_Q, 0x439, 0x51},              // 24: "й", another script, goes by position
};

// HeldCaseLayout is handed over as a plain callback, so the case it answers for is kept here. It
// must point at the current case before any call, since it is read without a check.
const LayoutCase* g_HeldCase = nullptr;
// Only the case's own position types anything; every other key answers 0, leaving one key with a
// character.
int HeldCaseLayout(int scancode) { return scancode == g_HeldCase->position ? g_HeldCase->typed : 0; }

// Lists, in ascending order, the codes whose byte is exactly 0x80, so a test can compare the whole
// set of held codes at once.
std::vector<int> HeldCodes(std::span<const uint8_t, kVirtualKeyCount> state) {
    std::vector<int> held;
    for (int vk = 0; vk < kVirtualKeyCount; ++vk)
        if (state[static_cast<size_t>(vk)] == 0x80) held.push_back(vk);
    return held;
}

TEST(VirtualKeyTable, KeysGiveTheCodeOfWhatTheyTypeOnTheLayout) {
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(std::string(c.layout) + " " + SDL_GetScancodeName(c.position));
        g_HeldCase = &c;
        // A layout with a single mapped key must still be judged the ordinary kind; the Japanese
        // kind is tested separately.
        ASSERT_EQ(KeyArrangementOf(HeldCaseLayout), KeyArrangement::ByCharacter);
        EXPECT_EQ(VirtualKeyForKeyPress(c.typed, c.position, KeyArrangement::ByCharacter), c.vk);

        // With only this key down and the layout given, the table must hold exactly one code. A
        // layout key must therefore not also set the code of the US key in its place.
        std::array<uint8_t, SDL_NUM_SCANCODES> down{};
        down[c.position] = 1;
        std::array<uint8_t, kVirtualKeyCount> state{};
        KeyboardStateFromScancodes(down, 0, HeldCaseLayout, state);
        EXPECT_EQ(HeldCodes(state), std::vector<int>{c.vk}) << "held";
    }
}

// The Japanese layout as X gives it to SDL (key numbers in the comments): the punctuation keys give
// the codes of their places on a Japanese keyboard, each its own, though the yen and "ろ" keys both
// type "\" and ";" sits where the US ";" does.
struct JapaneseKey {
    SDL_Scancode position;
    SDL_Keycode typed;
    int vk;
};
constexpr JapaneseKey kJapaneseKeys[] = {
    {SDL_SCANCODE_MINUS, SDLK_MINUS, 0xBD},              // 20
    {SDL_SCANCODE_EQUALS, SDLK_CARET, 0xDE},             // 21
    {SDL_SCANCODE_INTERNATIONAL3, SDLK_BACKSLASH, 0xDC}, // 132, the yen key
    {SDL_SCANCODE_LEFTBRACKET, SDLK_AT, 0xC0},           // 34
    {SDL_SCANCODE_RIGHTBRACKET, SDLK_LEFTBRACKET, 0xDB}, // 35
    {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0xBB},      // 47
    {SDL_SCANCODE_APOSTROPHE, SDLK_COLON, 0xBA},         // 48
    {SDL_SCANCODE_BACKSLASH, SDLK_RIGHTBRACKET, 0xDD},   // 51
    {SDL_SCANCODE_INTERNATIONAL1, SDLK_BACKSLASH, 0xE2}, // 97, "ろ"
    {SDL_SCANCODE_COMMA, SDLK_COMMA, 0xBC},              // 59
    {SDL_SCANCODE_PERIOD, SDLK_PERIOD, 0xBE},            // 60
    {SDL_SCANCODE_SLASH, SDLK_SLASH, 0xBF},              // 61
    {SDL_SCANCODE_GRAVE, SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_UNKNOWN), 0xF3},  // 49, 半角/全角
    {SDL_SCANCODE_A, SDLK_a, 0x41},                      // 38
    {SDL_SCANCODE_2, SDLK_2, 0x32},                      // 11
};

// Keys listed in the table type their listed keycode; any other key types the keycode SDL derives
// from its scancode.
int JapaneseLayout(int scancode) {
    for (const JapaneseKey& k : kJapaneseKeys)
        if (k.position == scancode) return k.typed;
    return SDL_SCANCODE_TO_KEYCODE(scancode);
}

TEST(VirtualKeyTable, JapaneseKeysGiveTheCodesOfTheirPlacesEachItsOwn) {
    // Judged from the whole layout, this one is of the Japanese kind, so the presses below are
    // asked with that arrangement.
    ASSERT_EQ(KeyArrangementOf(JapaneseLayout), KeyArrangement::Japanese);
    std::vector<int> codes;
    for (const JapaneseKey& k : kJapaneseKeys) {
        SCOPED_TRACE(SDL_GetScancodeName(k.position));
        EXPECT_EQ(VirtualKeyForKeyPress(k.typed, k.position, KeyArrangement::Japanese), k.vk);
        std::array<uint8_t, SDL_NUM_SCANCODES> down{};
        down[k.position] = 1;
        std::array<uint8_t, kVirtualKeyCount> state{};
        KeyboardStateFromScancodes(down, 0, JapaneseLayout, state);
        EXPECT_EQ(HeldCodes(state), std::vector<int>{k.vk}) << "held";
        codes.push_back(k.vk);
    }
    // Sorting puts equal codes side by side, so adjacent_find finding none proves each key got a
    // code of its own. That includes the two keys that both type "\", which give 0xDC and 0xE2.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end()) << "two keys share a code";
    // A layout that leaves the yen key without a character, and no layout at all, are of the ordinary kind.
    EXPECT_EQ(KeyArrangementOf([](int sc) { return int{SDL_SCANCODE_TO_KEYCODE(sc)}; }), KeyArrangement::ByCharacter);
    EXPECT_EQ(KeyArrangementOf(nullptr), KeyArrangement::ByCharacter);
}

// ---- Translator ----

SDL_Event KeyEvent(Uint32 type, SDL_Keycode sym, SDL_Scancode sc, Uint16 mod = KMOD_NONE) {
    // Value-initialising zeroes every field the helper does not set.
    SDL_Event e{};
    e.type = type;
    // Window 7 is checked on the result to show the window id passes through.
    e.key.windowID = 7;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    return e;
}

std::vector<WindowEvent> Translate(const std::vector<SDL_Event>& events) {
    // A fresh translator for each call, so anything it holds between events, such as an open drop,
    // lasts only through this one list.
    SdlEventTranslator t;
    std::vector<WindowEvent> out;
    for (const SDL_Event& e : events) t.Translate(e, out);
    return out;
}

TEST(SdlEventTranslator, F10AltAndAltKeysAreSystemKeys) {
    // Translates one event and expects exactly one result. It returns an empty event when there is
    // none, so later checks fail instead of reading past the end.
    const auto one = [](const SDL_Event& e) {
        std::vector<WindowEvent> out = Translate({e});
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? WindowEvent{} : out[0];
    };
    WindowEvent e = one(KeyEvent(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A));
    EXPECT_EQ(e.kind, WindowEventKind::KeyDown);
    EXPECT_EQ(e.a, 0x41);
    EXPECT_EQ(e.window, 7u);

    // F10 alone is a system key, and its code 121 is the same 0x79 the position table gives F10.
    e = one(KeyEvent(SDL_KEYDOWN, SDLK_F10, SDL_SCANCODE_F10));
    EXPECT_EQ(e.kind, WindowEventKind::SysKeyDown);
    EXPECT_EQ(e.a, 121);
    // Left Alt itself, with its own modifier flag set, is a system key and reports the generic Alt
    // code 18 (0x12).
    e = one(KeyEvent(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT));
    EXPECT_EQ(e.kind, WindowEventKind::SysKeyDown);
    EXPECT_EQ(e.a, 18);
    // A key pressed while right Alt is held is a system key too, but it keeps its ordinary code,
    // 0x58 for X.
    e = one(KeyEvent(SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X, KMOD_RALT));
    EXPECT_EQ(e.kind, WindowEventKind::SysKeyDown);
    EXPECT_EQ(e.a, 0x58);
    // Shift does not make a key a system key.
    e = one(KeyEvent(SDL_KEYDOWN, SDLK_F9, SDL_SCANCODE_F9, KMOD_SHIFT));
    EXPECT_EQ(e.kind, WindowEventKind::KeyDown);

    // Releasing F10 gives an ordinary KeyUp, not a system one. Its b is 0, since b carries a sided
    // code only for modifiers.
    e = one(KeyEvent(SDL_KEYUP, SDLK_F10, SDL_SCANCODE_F10));
    EXPECT_EQ(e.kind, WindowEventKind::KeyUp);
    EXPECT_EQ(e.b, 0);

    // Left and right modifiers carry their own codes beside the generic one.
    e = one(KeyEvent(SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT));
    EXPECT_EQ(e.kind, WindowEventKind::KeyDown);
    EXPECT_EQ(e.a, 0x10);
    EXPECT_EQ(e.b, 0xA1);
    e = one(KeyEvent(SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL));
    EXPECT_EQ(e.a, 0x11);
    EXPECT_EQ(e.b, 0xA2);
    e = one(KeyEvent(SDL_KEYDOWN, SDLK_RALT, SDL_SCANCODE_RALT, KMOD_RALT));
    EXPECT_EQ(e.kind, WindowEventKind::SysKeyDown);
    EXPECT_EQ(e.b, 0xA5);
    // A key with neither a keycode nor a scancode produces no event at all.
    EXPECT_TRUE(Translate({KeyEvent(SDL_KEYDOWN, SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN)}).empty());
}

TEST(SdlEventTranslator, TypedTextIsCarriedAsUtf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = 4;
    // snprintf copies into SDL's fixed array and always terminates it.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "a\xE3\x81\x82");  // a and HIRAGANA A
    std::vector<WindowEvent> out = Translate({e});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, WindowEventKind::TextInput);
    EXPECT_EQ(out[0].window, 4u);
    EXPECT_EQ(out[0].text, "a\xE3\x81\x82");
    e.text.text[0] = '\0';  // nothing typed: no event
    EXPECT_TRUE(Translate({e}).empty());
}

TEST(SdlEventTranslator, TheCompositionIsCarriedWithWhereItsPartStarts) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = 4;
    // The start offset of the composition travels in a.
    e.edit.start = 10;
    std::snprintf(e.edit.text, sizeof e.edit.text, "%s", "\xE3\x81\xAA");  // HIRAGANA NA
    std::vector<WindowEvent> out = Translate({e});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, WindowEventKind::TextEditing);
    EXPECT_EQ(out[0].window, 4u);
    EXPECT_EQ(out[0].a, 10);
    EXPECT_EQ(out[0].text, "\xE3\x81\xAA");
    e.edit.text[0] = '\0';  // the composition ended: that is news too
    out = Translate({e});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "");
}

// By default the wheel has one source, normal orientation and window 3.
SDL_Event WheelEvent(int y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = 3;
    e.wheel.which = which;
    e.wheel.y = y;
    e.wheel.direction = direction;
    return e;
}

// Each notch is worth 120 in a: 1 gives 120, -1 gives -120, and a flipped direction negates the
// sign. 0 gives no event, so five events go in and four come out. 1000 notches, 120000, is clamped
// to 32767.
TEST(SdlEventTranslator, WheelNotchesAre120Each) {
    std::vector<WindowEvent> out = Translate({WheelEvent(1), WheelEvent(-1), WheelEvent(1, SDL_MOUSEWHEEL_FLIPPED),
                                              WheelEvent(0), WheelEvent(1000)});
    ASSERT_EQ(out.size(), 4u);
    for (const WindowEvent& e : out) EXPECT_EQ(e.kind, WindowEventKind::Wheel);
    EXPECT_EQ(out[0].a, 120);
    EXPECT_EQ(out[1].a, -120);
    EXPECT_EQ(out[2].a, -120);
    EXPECT_EQ(out[3].a, 32767) << "the wheel word is 16 bits";
}

TEST(SdlEventTranslator, TouchIsReportedOnceWithoutItsMadeUpMouseEvents) {
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.windowID = 4;
    SDL_Event mouseDown{};
    mouseDown.type = SDL_MOUSEBUTTONDOWN;
    mouseDown.button.which = SDL_TOUCH_MOUSEID;
    mouseDown.button.button = SDL_BUTTON_LEFT;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.which = SDL_TOUCH_MOUSEID;
    SDL_Event fingerUp{};
    fingerUp.type = SDL_FINGERUP;
    // Of these four events only the finger-down produces output. The motion and button events
    // marked SDL_TOUCH_MOUSEID are SDL's copies of the touch and are dropped, and the finger-up
    // yields nothing either.
    std::vector<WindowEvent> out = Translate({finger, motion, mouseDown, fingerUp});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, WindowEventKind::Touch);
    EXPECT_EQ(out[0].window, 4u);

    // With a non-touch device id the same button event is a real click: a is the button, and c and
    // d are its position.
    mouseDown.button.which = 0;
    mouseDown.button.windowID = 4;
    mouseDown.button.x = 12;
    mouseDown.button.y = 34;
    out = Translate({mouseDown});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, WindowEventKind::MouseDown);
    EXPECT_EQ(out[0].a, kMouseLeft);
    EXPECT_EQ(out[0].c, 12);
    EXPECT_EQ(out[0].d, 34);

    // The side buttons are buttons too.
    mouseDown.button.button = SDL_BUTTON_X1;
    out = Translate({mouseDown});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].a, kMouseX1);
    mouseDown.button.button = SDL_BUTTON_X2;
    out = Translate({mouseDown});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].a, kMouseX2);
}

TEST(SdlEventTranslator, OneDropGathersItsFilesAndMarksFolders) {
    // A fixed folder under the temp directory, emptied first so that leftovers from an earlier run
    // cannot change what exists.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qk_drop_translate";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "sub");
    const std::string folder = (dir / "sub").string();
    // missing.txt is never created, so the drop lists a path that does not exist.
    std::string names[3] = {(dir / "a.png").string(), (dir / "b.ogg").string(), (dir / "missing.txt").string()};

    const auto drop = [](Uint32 type, const std::string* file) {
        SDL_Event e{};
        e.type = type;
        e.drop.windowID = 9;
        // SDL's drop.file is a non-const char*; the strings it points into outlive the Translate
        // call below.
        e.drop.file = file ? const_cast<char*>(file->c_str()) : nullptr;
        return e;
    };
    // Everything between DROPBEGIN and DROPCOMPLETE is gathered into one DropFiles event, in
    // order. It holds the two files, the folder at index 2 marked as one, and the missing path
    // last, listed but not marked.
    std::vector<WindowEvent> out =
        Translate({drop(SDL_DROPBEGIN, nullptr), drop(SDL_DROPFILE, &names[0]), drop(SDL_DROPFILE, &names[1]),
                   drop(SDL_DROPFILE, &folder), drop(SDL_DROPFILE, &names[2]), drop(SDL_DROPCOMPLETE, nullptr)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, WindowEventKind::DropFiles);
    EXPECT_EQ(out[0].window, 9u);
    ASSERT_EQ(out[0].files.size(), 4u);
    EXPECT_EQ(out[0].files[0].hostPathUtf8, names[0]);
    EXPECT_FALSE(out[0].files[0].folder);
    EXPECT_TRUE(out[0].files[2].folder);
    EXPECT_FALSE(out[0].files[3].folder);

    // A drop that brings nothing reports nothing.
    EXPECT_TRUE(Translate({drop(SDL_DROPBEGIN, nullptr), drop(SDL_DROPCOMPLETE, nullptr)}).empty());
    // Removes the folder so the temp directory does not keep it.
    std::filesystem::remove_all(dir);
}

TEST(SdlEventTranslator, WindowEventsKeepTheirData) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = 2;
    e.window.event = SDL_WINDOWEVENT_MOVED;
    // MOVED's data1 and data2 come through as a and b.
    e.window.data1 = 1930;
    e.window.data2 = 40;
    SDL_Event close = e;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // Close and quit carry no data, yet each still produces exactly one event, in input order.
    std::vector<WindowEvent> out = Translate({e, close, quit});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kind, WindowEventKind::Moved);
    EXPECT_EQ(out[0].a, 1930);
    EXPECT_EQ(out[0].b, 40);
    EXPECT_EQ(out[1].kind, WindowEventKind::Close);
    EXPECT_EQ(out[2].kind, WindowEventKind::QuitRequested);
}

}  // namespace
