#include "core/system/input_edit.h"

#include <optional>

#include "core/base/lead_byte.h"
#include "platform/text/cp932.h"
#include "platform/window/window_system.h"

namespace {
InputEditBox g_Box;
InputEditDrawer g_Drawer = nullptr;
bool g_TextInputOn = false;  // what the window system was last told

// The system delivers typed text (and shows its input method) only while a box has focus.
void FollowFocusWithTextInput() {
    const bool want = g_Box.open && g_Box.focused;
    if (want == g_TextInputOn) return;
    g_TextInputOn = want;
    SetPlatformTextInput(want);
}

void Changed() {
    ++g_Box.generation;
    FollowFocusWithTextInput();
    if (g_Drawer) g_Drawer(g_Box);
}
}  // namespace

void SetInputEditDrawer(InputEditDrawer drawer) { g_Drawer = drawer; }

void CreateInputEdit(std::string_view initialText, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (g_Box.open) CloseInputEdit();
    const uint32_t generation = g_Box.generation;
    g_Box = InputEditBox{};
    g_Box.generation = generation;
    g_Box.open = true;
    g_Box.x = x;
    g_Box.y = y;
    g_Box.width = width;
    g_Box.height = height;
    g_Box.text = std::string(initialText);
    Changed();
}

void CloseInputEdit() {
    if (!g_Box.open) return;
    g_Box.open = false;
    g_Box.focused = false;
    g_Box.text.clear();
    g_Box.composition.clear();
    Changed();
}

void SetInputEditText(std::string_view text) {
    if (!g_Box.open) return;
    g_Box.text = std::string(text);
    Changed();
}

void SetInputEditFocus(bool focused) {
    if (!g_Box.open || g_Box.focused == focused) return;
    g_Box.focused = focused;
    g_Box.composition.clear();
    Changed();
}

std::string GetInputEditText() {
    if (!g_Box.open) return {};
    const std::string_view text = g_Box.text;
    return std::string(text.substr(0, CutAtCharBoundary(text, kInputEditReadBytes - 1)));
}

const InputEditBox& CurrentInputEdit() { return g_Box; }

void InputEditTypeText(std::string_view textSjis) {
    if (!g_Box.open || !g_Box.focused || g_Box.text.size() >= kInputEditLimit) return;
    const size_t room = kInputEditLimit - g_Box.text.size();
    const size_t take = CutAtCharBoundary(textSjis, room);
    if (take == 0) return;
    g_Box.text.append(textSjis.substr(0, take));
    Changed();
}

std::string TypedTextToSjis(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        // The lead byte and the continuation bytes it announces that are there.
        const size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        size_t n = 1;
        while (n < want && i + n < utf8.size() && (static_cast<uint8_t>(utf8[i + n]) & 0xC0) == 0x80) ++n;
        const std::string_view one = utf8.substr(i, n);
        i += n;
        if (lead < 0x20 || lead == 0x7F) continue;
        if (std::optional<std::string> sjis = Utf8ToSjis(one))
            out += *sjis;
        else if (n == want && lead >= 0xC0)
            out += '?';  // a whole character the code page lacks, as the system's conversion gives it
    }
    return out;
}

void InputEditTypeUtf8(std::string_view utf8) {
    if (!g_Box.open || !g_Box.focused) return;
    const std::string sjis = TypedTextToSjis(utf8);
    if (!sjis.empty()) InputEditTypeText(sjis);
}

void InputEditBackspace() {
    if (!g_Box.open || !g_Box.focused || g_Box.text.empty()) return;
    // The last character starts at the last boundary a walk from the start finds.
    size_t last = 0;
    for (size_t i = 0; i < g_Box.text.size(); i += CharLength(g_Box.text, i)) last = i;
    g_Box.text.resize(last);
    Changed();
}

namespace {
size_t CountUtf8Characters(std::string_view utf8) {
    size_t n = 0;
    for (const char c : utf8) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return n;
}
}  // namespace

void InputEditCompose(std::string_view utf8Part, int startCharacter) {
    if (!g_Box.open || !g_Box.focused) return;
    // A part that starts where the composition so far ends continues it; any other starts it anew.
    const bool continues = startCharacter > 0 && size_t(startCharacter) == CountUtf8Characters(g_Box.composition);
    std::string next = continues ? g_Box.composition + std::string(utf8Part) : std::string(utf8Part);
    if (next == g_Box.composition) return;
    g_Box.composition = std::move(next);
    Changed();
}

void ResetInputEdit() {
    g_Box = InputEditBox{};
    FollowFocusWithTextInput();
}
