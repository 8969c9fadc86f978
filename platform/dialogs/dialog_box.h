// The program's own message box, drawn with the desktop face (platform/fonts/desktop_font.h): its
// layout, its picture and what keys and clicks do to it, all without a display. The SDL backend
// shows the picture in a window of its own and feeds it the window's events.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts/desktop_font.h"

enum class DialogBoxIcon : uint8_t { None, Information, Question, Warning, Error };

struct DialogBoxButton {
    int id = 0;
    std::string label;  // UTF-8, as shown ("&" removed)
    char mnemonic = 0;  // the lower-case letter that "&" marked, or 0
};

struct DialogBoxSpec {
    std::string caption;  // UTF-8
    std::string text;     // UTF-8; "\n" (or "\r\n") breaks lines
    std::vector<DialogBoxButton> buttons;  // left to right
    int defaultId = 0;  // has the focus first
    int closeId = 0;    // what Escape, the close box and an end request give
    bool closable = true;  // false: Escape and the close box do nothing (an end request still closes)
    DialogBoxIcon icon = DialogBoxIcon::None;
};

// A button label with a "&" mnemonic ("&&" is one "&").
DialogBoxButton MakeDialogBoxButton(int id, std::string_view labelUtf8);

struct BoxRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct DialogBoxLayout {
    int width = 0, height = 0;    // the box's client area
    BoxRect icon;                 // empty without an icon
    BoxRect text;                 // the text's view
    std::vector<std::string> lines;  // the text, wrapped to the view's width
    int lineHeight = 0;
    int visibleLines = 0;         // lines the view shows at once
    BoxRect scrollBar;            // empty when every line fits
    std::vector<BoxRect> buttons;
};

// Lays the box out to fit within maxWidth x maxHeight (the work area less the frame): long lines
// wrap, and a text taller than that scrolls.
DialogBoxLayout LayoutDialogBox(const DialogBoxSpec& spec, int maxWidth, int maxHeight);

struct DialogBoxState {
    int focus = 0;       // button index
    int pressed = -1;    // button held down by the mouse
    bool pressedInside = false;
    int firstLine = 0;   // scroll position
    bool done = false;
    int result = 0;      // the chosen id once done
};
DialogBoxState StartDialogBox(const DialogBoxSpec& spec);

enum class DialogBoxKey : uint8_t {
    Enter, Space, Escape, Left, Right, Up, Down, Tab, BackTab, PageUp, PageDown, Home, End, Letter
};
struct DialogBoxInput {
    enum Kind : uint8_t { Key, MouseDown, MouseUp, MouseMove, Wheel, Close, EndRequest } kind = Key;
    DialogBoxKey key = DialogBoxKey::Enter;
    char letter = 0;  // Letter: lower-case
    int x = 0, y = 0;  // mouse, client coordinates
    int wheel = 0;     // lines up (positive) or down
};
// Applies one input; true when the picture changed. state.done tells when the box has its answer.
bool HandleDialogBoxInput(const DialogBoxSpec& spec, const DialogBoxLayout& layout, DialogBoxState& state,
                          const DialogBoxInput& input);

// The box's picture, width x height BGRA, rows top-down. The trace receives every drawn character.
std::vector<uint8_t> DrawDialogBox(const DialogBoxSpec& spec, const DialogBoxLayout& layout,
                                   const DialogBoxState& state, std::vector<DesktopGlyph>* trace = nullptr);
