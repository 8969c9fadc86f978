// The edit box a script places in the main window: one line of text the player types, placed in
// the pixels of the main window's picture, with a 14-pixel font. There is at most one; creating
// another replaces it.
//
// The box's state and editing live here; drawing it is the text subsystem's, which installs its
// drawer at start-up. Without a drawer the box keeps its state and is not drawn. While a box has
// focus the window system delivers typed text (SetPlatformTextInput), and only then.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kInputEditFontHeight = 14;
constexpr size_t kInputEditLimit = 256;       // bytes the player may type
constexpr size_t kInputEditReadBytes = 261;   // the read buffer, NUL included

struct InputEditBox {
    bool open = false;
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::string text;  // Shift-JIS
    bool focused = false;
    std::string composition;  // UTF-8: what the input method is composing, shown after the text
    uint32_t generation = 0;  // counts every change, so a drawer can skip what it has drawn
};

// Called after every change, and with open false when the box goes. Changes from typing and clicks
// arrive in the window procedure (WindowProcedureBusy), where a drawer should leave the drawing to
// the frame; the generation tells the frame what is new.
using InputEditDrawer = void (*)(const InputEditBox& box);
void SetInputEditDrawer(InputEditDrawer drawer);

void CreateInputEdit(std::string_view initialText, int32_t x, int32_t y, int32_t width, int32_t height);
void CloseInputEdit();
// Both do nothing without a box.
void SetInputEditText(std::string_view text);
void SetInputEditFocus(bool focused);
// The text as a 261-byte buffer reads it: at most 260 bytes, cut at a character boundary; "" without a box.
std::string GetInputEditText();
const InputEditBox& CurrentInputEdit();

// Typing, for the window's keyboard input: text goes in at the end up to the limit (whole
// characters only); Backspace removes the last character. Only a focused box takes them.
void InputEditTypeText(std::string_view textSjis);
// What the desktop delivers as typed text (UTF-8), in Shift-JIS character by character: a character
// the code page lacks reads "?", as in the text-input box; a byte that is no UTF-8 and control
// characters are left out, not the rest.
std::string TypedTextToSjis(std::string_view utf8);
void InputEditTypeUtf8(std::string_view utf8);
void InputEditBackspace();
// The input method's composition while the player composes: shown in the box at the caret until the
// input method commits it (as typed text) or ends it (an empty composition). A long one arrives in
// parts, each with the character it starts at. Only a focused box takes it; losing focus ends it.
void InputEditCompose(std::string_view utf8Part, int startCharacter);

// Forgets the box (shut-down, tests); the drawer stays.
void ResetInputEdit();
