// The system clipboard's text, in Shift-JIS for the engine (UTF-8 only towards the desktop).
//
// The real backend is SDL's clipboard (its calls run on the window thread); the headless one keeps
// the text in memory, so tests can put text there and read what was put.
#pragma once
#include <optional>
#include <string>
#include <string_view>

// Puts the text on the clipboard; false when the desktop refused it or the text has no UTF-8 form.
bool SetClipboardTextSjis(std::string_view textSjis);
// The clipboard's text; nothing when it holds no text (or none that has a Shift-JIS form: such
// characters become "?", as a desktop pasting into an ANSI program gives).
std::optional<std::string> GetClipboardTextSjis();

// Headless: empties the clipboard.
void ClearHeadlessClipboard();
