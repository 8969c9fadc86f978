/*
 * Builds the message box without a display. LayoutDialogBox wraps the text and places the icon,
 * text view, scroll bar and button row within the given size. StartDialogBox and
 * HandleDialogBoxInput keep the focus, the pressed button, the scroll position and the answer in a
 * DialogBoxState. DrawDialogBox paints spec, layout and state into a BGRA buffer. Layout must come
 * first: input and drawing both index its lines and button rectangles, which have to match the
 * spec's buttons.
 */
#include "platform/dialogs/dialog_box.h"

#include <algorithm>
#include <cctype>

namespace {
constexpr int kPad = 12;
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;
constexpr int kLineHeight = 16;
constexpr int kTextInset = 2;  // a line's glyphs below its top
constexpr int kButtonHeight = 24;
constexpr int kButtonMinWidth = 80;
constexpr int kButtonPad = 12;
constexpr int kButtonGap = 8;
constexpr int kStripPad = 10;
constexpr int kScrollWidth = 14;
constexpr int kMinWidth = 200;
constexpr int kPreferredWrap = 360;  // a short box keeps at least this text width before wrapping
constexpr int kMinThumb = 16;
constexpr int kWheelLines = 3;
constexpr int kTabSpaces = 4;

// Colours are 0xRRGGBB; Put stores them as blue, green, red, then an opaque alpha.
constexpr uint32_t kBack = 0xFFFFFF, kStrip = 0xF0F0F0, kStripEdge = 0xDFDFDF, kInk = 0x000000,
                   kButtonFace = 0xE1E1E1, kButtonEdge = 0xADADAD, kFocusEdge = 0x0078D7, kFocusFace = 0xE5F1FB,
                   kPressedFace = 0xCCE4F7, kTrack = 0xF0F0F0, kThumb = 0xC1C1C1;

// A BGRA buffer of at least 1x1 pixels; every write goes through Put, which drops pixels off the
// canvas.
struct Canvas {
    int width, height;
    std::vector<uint8_t> px;
    Canvas(int w, int h) : width(std::max(w, 1)), height(std::max(h, 1)), px(size_t(width) * size_t(height) * 4) {}
    size_t Stride() const { return size_t(width) * 4; }
    void Fill(int x, int y, int w, int h, uint32_t color) {
        const int x0 = std::max(x, 0), y0 = std::max(y, 0);
        // Clips the rectangle first, so a fill that is partly or wholly outside costs nothing
        // beyond the visible part.
        const int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
        for (int yy = y0; yy < y1; ++yy)
            for (int xx = x0; xx < x1; ++xx) Put(xx, yy, color);
    }
    // Draws thickness pixels just inside each edge of r; the corners are painted twice.
    void Frame(const BoxRect& r, int thickness, uint32_t color) {
        Fill(r.x, r.y, r.width, thickness, color);
        Fill(r.x, r.y + r.height - thickness, r.width, thickness, color);
        Fill(r.x, r.y, thickness, r.height, color);
        Fill(r.x + r.width - thickness, r.y, thickness, r.height, color);
    }
    void Put(int x, int y, uint32_t color) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
        p[0] = color & 0xFF;
        p[1] = (color >> 8) & 0xFF;
        p[2] = (color >> 16) & 0xFF;
        p[3] = 0xFF;
    }
    int Text(std::string_view utf8, int x, int y, uint32_t color, std::vector<DesktopGlyph>* trace = nullptr) {
        return DrawDesktopText(utf8, px.data(), width, height, Stride(), x, y, color, trace);
    }
};

// Measure takes the width that DrawDesktopText returns when given no pixels to draw into.
int Measure(std::string_view utf8) { return DrawDesktopText(utf8, nullptr, 0, 0, 0, 0, 0, 0); }

// The text's paragraphs: "\r" dropped, tabs as spaces.
std::vector<std::string> Paragraphs(std::string_view text) {
    // Starts with one empty paragraph, so empty text gives one empty line and "a\n" gives {"a",
    // ""}.
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\n') out.emplace_back();
        else if (c == '\t') out.back().append(kTabSpaces, ' ');
        else if (c != '\r') out.back() += c;
    }
    return out;
}

// Breaks a paragraph into lines no wider than maxWidth: after the last blank where there is one
// (words of Latin text), else before the character that does not fit (Japanese has no blanks).
void Wrap(const std::string& paragraph, int maxWidth, std::vector<std::string>& lines) {
    std::string line;
    int width = 0;
    size_t blank = std::string::npos;  // in line
    for (size_t i = 0; i < paragraph.size();) {
        const size_t start = i;
        NextUtf8CodePoint(paragraph, i);
        const std::string_view ch(paragraph.data() + start, i - start);
        const int advance = Measure(ch);
        // A blank never starts a break, so trailing blanks may run past maxWidth. A first
        // character wider than maxWidth stays alone on its line, because line is empty then.
        if (width + advance > maxWidth && !line.empty() && ch != " ") {
            // A blank at position 0 would leave an empty line, so that case breaks hard before the
            // character instead.
            if (blank != std::string::npos && blank > 0) {
                lines.push_back(line.substr(0, blank));
                // Drops the blank and carries the part after it to the new line. Example at 10 px
                // a character and maxWidth 50: in "ab cde", "e" would reach 60, so "ab" is pushed
                // and "cd" (20) goes on with "e".
                line.erase(0, blank + 1);
            } else {
                lines.push_back(line);
                line.clear();
            }
            width = Measure(line);
            blank = std::string::npos;
        }
        if (ch == " ") blank = line.size();
        line += ch;
        width += advance;
    }
    // Always pushes the rest, even when it is empty, so each paragraph gives at least one line.
    lines.push_back(line);
}

int StripTop(const DialogBoxLayout& layout) {
    // The strip starts kStripPad above the buttons; with no buttons it starts at the bottom and
    // takes no room.
    return layout.buttons.empty() ? layout.height : layout.buttons[0].y - kStripPad;
}

int MaxFirstLine(const DialogBoxLayout& layout) {
    // The largest scroll position that still fills the view; 0 when every line fits.
    return std::max(0, static_cast<int>(layout.lines.size()) - layout.visibleLines);
}

// The thumb's height is the visible share of the track, at least kMinThumb and at most the track.
// Its offset is linear in firstLine over the remaining travel. Example: a 160 px track with 10 of
// 40 lines visible gives a 40 px thumb and 120 px of travel, so firstLine 15 of 30 puts it 60 px
// down.
BoxRect Thumb(const DialogBoxLayout& layout, int firstLine) {
    const BoxRect& track = layout.scrollBar;
    const int lines = std::max(1, static_cast<int>(layout.lines.size()));
    const int height = std::max(kMinThumb, track.height * layout.visibleLines / lines);
    const int travel = std::max(0, track.height - height);
    const int maxFirst = MaxFirstLine(layout);
    const int y = track.y + (maxFirst > 0 ? travel * firstLine / maxFirst : 0);
    return {track.x, y, track.width, std::min(height, track.height)};
}

bool ScrollTo(const DialogBoxLayout& layout, DialogBoxState& state, int firstLine) {
    const int clamped = std::clamp(firstLine, 0, MaxFirstLine(layout));
    // Returns whether the position moved, so a scroll that is already at its limit does not
    // redraw.
    if (clamped == state.firstLine) return false;
    state.firstLine = clamped;
    return true;
}

// Returns true so that callers can return it directly as "picture changed".
bool Finish(DialogBoxState& state, int id) {
    state.done = true;
    state.result = id;
    return true;
}

// The index of the first button under the point, or -1.
int ButtonAt(const DialogBoxLayout& layout, int x, int y) {
    for (size_t i = 0; i < layout.buttons.size(); ++i)
        if (layout.buttons[i].Contains(x, y)) return static_cast<int>(i);
    return -1;
}

void DrawIcon(Canvas& c, DialogBoxIcon icon, const BoxRect& r) {
    // The layout leaves the icon rectangle empty when there is no icon, so a zero width means
    // nothing is drawn.
    if (icon == DialogBoxIcon::None || r.width == 0) return;
    const bool triangle = icon == DialogBoxIcon::Warning;
    const uint32_t face = icon == DialogBoxIcon::Error ? 0xD93025 : triangle ? 0xF5C211 : 0x1E6FD9;
    const uint32_t ink = triangle ? 0x000000 : 0xFFFFFF;
    const int size = r.width;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            bool inside;
            if (triangle) {
                // The half-width grows by one pixel every two rows, so a 32 px icon's last row
                // spans all 32 pixels. The top two rows stay empty.
                const int half = (y + 1) / 2;  // the apex at the top, the base at the bottom
                inside = y >= 2 && x >= size / 2 - half && x < size / 2 + half;
            } else {
                // Doubled offsets from the centre of each pixel keep the test in integers: a pixel
                // is inside when its centre lies within a radius of size/2.
                const int dx = 2 * x + 1 - size, dy = 2 * y + 1 - size;
                inside = dx * dx + dy * dy <= size * size;
            }
            if (inside) c.Put(r.x + x, r.y + y, face);
        }
    if (icon == DialogBoxIcon::Error) {  // a cross of two thick strokes
        // Two diagonals, each 3 px wide, from 9 px in to 9 px short of the far edge: k runs 9..22
        // on a 32 px icon.
        for (int k = 9; k < size - 9; ++k)
            for (int t = -1; t <= 1; ++t) {
                c.Put(r.x + k + t, r.y + k, ink);
                c.Put(r.x + size - 1 - k + t, r.y + k, ink);
            }
        return;
    }
    // The mark is a glyph of the face drawn at twice its size, so it reads at icon size.
    const char* mark = icon == DialogBoxIcon::Information ? "i" : icon == DialogBoxIcon::Question ? "?" : "!";
    constexpr int kMarkScale = 2;
    Canvas glyph(size / kMarkScale, size / kMarkScale);
    glyph.Fill(0, 0, glyph.width, glyph.height, 0xFFFFFF);
    // Centred in the half-size canvas; on the triangle the mark sits 2 px lower, in the triangle's
    // wider part.
    glyph.Text(mark, (glyph.width - Measure(mark)) / 2, (glyph.height - kLineHeight) / 2 + (triangle ? 2 : 0), 0x000000);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Each icon pixel samples the glyph pixel at half its coordinates, which doubles the
            // glyph. The blue byte of black-on-white text tells how dark the glyph is there;
            // pixels below 96 are left out, so the anti-aliased fringe does not blur the mark.
            const unsigned cover = 255u - glyph.px[(size_t(y / kMarkScale) * size_t(glyph.width) + size_t(x / kMarkScale)) * 4];
            if (cover < 96) continue;
            c.Put(r.x + x, r.y + y, ink);
        }
}
}  // namespace

DialogBoxButton MakeDialogBoxButton(int id, std::string_view labelUtf8) {
    DialogBoxButton b;
    b.id = id;
    // "&x" keeps x in the label; "&&" keeps one "&" and marks nothing; a trailing "&" stays as it
    // is. "&Edit" gives the label "Edit" and the mnemonic 'e'.
    for (size_t i = 0; i < labelUtf8.size(); ++i) {
        if (labelUtf8[i] == '&' && i + 1 < labelUtf8.size()) {
            ++i;
            // Only the first marked letter becomes the mnemonic; later ones are kept as plain
            // text.
            if (labelUtf8[i] != '&' && b.mnemonic == 0)
                b.mnemonic = static_cast<char>(std::tolower(static_cast<unsigned char>(labelUtf8[i])));
        }
        b.label += labelUtf8[i];
    }
    return b;
}

DialogBoxLayout LayoutDialogBox(const DialogBoxSpec& spec, int maxWidth, int maxHeight) {
    DialogBoxLayout layout;
    const int iconRoom = spec.icon == DialogBoxIcon::None ? 0 : kIconSize + kIconGap;
    std::vector<int> buttonWidths;
    int buttonsWidth = 0;
    for (const DialogBoxButton& b : spec.buttons) {
        buttonWidths.push_back(std::max(kButtonMinWidth, Measure(b.label) + 2 * kButtonPad));
        // A gap is counted only between buttons: widths of 80 and 100 make 188.
        buttonsWidth += buttonWidths.back() + (buttonWidths.size() > 1 ? kButtonGap : 0);
    }
    const int stripHeight = kButtonHeight + 2 * kStripPad;

    // Room for a scroll bar is always kept beside the text, so wrapping need not be redone.
    const int wrapLimit = std::max(40, maxWidth - 2 * kPad - iconRoom - kScrollWidth);
    // The wrap width is at least kPreferredWrap, or three quarters of the room, whichever is
    // wider, but never beyond wrapLimit. With maxWidth 1000 and no icon: limit 962, preference
    // max(360, 726), so the wrap is 726.
    const int wrap = std::min(wrapLimit, std::max(kPreferredWrap, maxWidth * 3 / 4 - 2 * kPad - iconRoom));
    for (const std::string& paragraph : Paragraphs(spec.text)) Wrap(paragraph, wrap, layout.lines);
    int textWidth = 0;
    for (const std::string& line : layout.lines) textWidth = std::max(textWidth, Measure(line));
    const int lineCount = static_cast<int>(layout.lines.size());
    layout.lineHeight = kLineHeight;

    const int roomForText = std::max(kLineHeight, maxHeight - 2 * kPad - stripHeight);
    // lineCount is never 0 (each paragraph gives a line), so at least one line is visible and
    // never more than there are.
    layout.visibleLines = std::min(lineCount, std::max(1, roomForText / kLineHeight));
    const bool scrolls = layout.visibleLines < lineCount;
    const int textHeight = layout.visibleLines * kLineHeight;
    // Keeps the content at least as tall as the icon, so a short text is centred beside it below.
    const int contentHeight = std::max(textHeight, iconRoom ? kIconSize : 0);

    int width = std::max({kMinWidth, 2 * kPad + iconRoom + textWidth + (scrolls ? kScrollWidth + 4 : 0),
                          2 * kPad + buttonsWidth});
    // Fits within maxWidth but never below kMinWidth.
    layout.width = std::min(width, std::max(maxWidth, kMinWidth));
    layout.height = 2 * kPad + contentHeight + stripHeight;

    if (iconRoom) layout.icon = {kPad, kPad, kIconSize, kIconSize};
    const int textTop = kPad + (contentHeight - textHeight) / 2;
    layout.text = {kPad + iconRoom, textTop, textWidth, textHeight};
    // Without scrolling the bar stays empty, and its zero width makes both Contains and the
    // drawing skip it.
    if (scrolls) layout.scrollBar = {layout.width - kPad / 2 - kScrollWidth, textTop, kScrollWidth, textHeight};

    // Buttons are right-aligned, but start no further left than kPad.
    int x = std::max(kPad, layout.width - kPad - buttonsWidth);
    const int y = layout.height - stripHeight + kStripPad;
    for (int w : buttonWidths) {
        layout.buttons.push_back({x, y, w, kButtonHeight});
        x += w + kButtonGap;
    }
    return layout;
}

DialogBoxState StartDialogBox(const DialogBoxSpec& spec) {
    DialogBoxState state;
    for (size_t i = 0; i < spec.buttons.size(); ++i)
        if (spec.buttons[i].id == spec.defaultId) state.focus = static_cast<int>(i);
    return state;
}

bool HandleDialogBoxInput(const DialogBoxSpec& spec, const DialogBoxLayout& layout, DialogBoxState& state,
                          const DialogBoxInput& input) {
    // Once an answer is set, all later input is ignored.
    if (state.done) return false;
    const int count = static_cast<int>(spec.buttons.size());
    // An index outside the buttons answers closeId: Enter in a box with no buttons closes it.
    auto chosen = [&](int index) { return Finish(state, index >= 0 && index < count ? spec.buttons[size_t(index)].id : spec.closeId); };
    auto moveFocus = [&](int step) {
        if (count == 0) return false;
        // Adding count keeps the sum non-negative, so the focus wraps: from 0 with step -1 among 3
        // buttons it goes to 2.
        state.focus = (state.focus + step + count) % count;
        return true;
    };
    // A page keeps one line of the previous view in sight, and is at least one line.
    const int page = std::max(1, layout.visibleLines - 1);
    switch (input.kind) {
    case DialogBoxInput::Key:
        switch (input.key) {
        case DialogBoxKey::Enter:
        case DialogBoxKey::Space: return chosen(state.focus);
        case DialogBoxKey::Escape: return spec.closable ? Finish(state, spec.closeId) : false;
        case DialogBoxKey::Left:
        case DialogBoxKey::Up:
        case DialogBoxKey::BackTab: return moveFocus(-1);
        case DialogBoxKey::Right:
        case DialogBoxKey::Down:
        case DialogBoxKey::Tab: return moveFocus(1);
        case DialogBoxKey::PageUp: return ScrollTo(layout, state, state.firstLine - page);
        case DialogBoxKey::PageDown: return ScrollTo(layout, state, state.firstLine + page);
        case DialogBoxKey::Home: return ScrollTo(layout, state, 0);
        case DialogBoxKey::End: return ScrollTo(layout, state, MaxFirstLine(layout));
        case DialogBoxKey::Letter:
            for (int i = 0; i < count; ++i)
                if (input.letter != 0 && spec.buttons[size_t(i)].mnemonic == input.letter) return chosen(i);
            return false;
        }
        return false;
    case DialogBoxInput::MouseDown: {
        const int hit = ButtonAt(layout, input.x, input.y);
        // A press only arms the button and gives it the focus; the answer comes when the button is
        // released over it.
        if (hit >= 0) {
            state.pressed = hit;
            state.pressedInside = true;
            state.focus = hit;
            return true;
        }
        // A press above or below the thumb pages up or down; a press on the thumb does nothing.
        if (layout.scrollBar.Contains(input.x, input.y)) {
            const BoxRect thumb = Thumb(layout, state.firstLine);
            if (input.y < thumb.y) return ScrollTo(layout, state, state.firstLine - page);
            if (input.y >= thumb.y + thumb.height) return ScrollTo(layout, state, state.firstLine + page);
        }
        return false;
    }
    case DialogBoxInput::MouseMove: {
        if (state.pressed < 0) return false;
        const bool inside = layout.buttons[size_t(state.pressed)].Contains(input.x, input.y);
        // Redraws only when the pointer crosses the pressed button's edge, which switches its
        // pressed look.
        if (inside == state.pressedInside) return false;
        state.pressedInside = inside;
        return true;
    }
    case DialogBoxInput::MouseUp: {
        if (state.pressed < 0) return false;
        const int pressed = state.pressed;
        state.pressed = -1;
        // A release outside the button cancels the press and still redraws, because the pressed
        // look goes away.
        if (layout.buttons[size_t(pressed)].Contains(input.x, input.y)) return chosen(pressed);
        return true;
    }
    // Positive wheel steps mean up, so each step lowers firstLine by kWheelLines.
    case DialogBoxInput::Wheel: return ScrollTo(layout, state, state.firstLine - input.wheel * kWheelLines);
    case DialogBoxInput::Close: return spec.closable ? Finish(state, spec.closeId) : false;
    // Unlike Close, an end request finishes even a box that is not closable.
    case DialogBoxInput::EndRequest: return Finish(state, spec.closeId);
    }
    return false;
}

std::vector<uint8_t> DrawDialogBox(const DialogBoxSpec& spec, const DialogBoxLayout& layout,
                                   const DialogBoxState& state, std::vector<DesktopGlyph>* trace) {
    Canvas c(layout.width, layout.height);
    c.Fill(0, 0, c.width, c.height, kBack);
    const int strip = StripTop(layout);
    // The button strip is drawn over the background, with a one-pixel line along its top edge.
    c.Fill(0, strip, c.width, c.height - strip, kStrip);
    c.Fill(0, strip, c.width, 1, kStripEdge);
    DrawIcon(c, spec.icon, layout.icon);

    // The view shows visibleLines lines from firstLine on, and fewer if the text ends sooner.
    const int last = std::min(static_cast<int>(layout.lines.size()), state.firstLine + layout.visibleLines);
    for (int i = state.firstLine; i < last; ++i)
        c.Text(layout.lines[size_t(i)], layout.text.x, layout.text.y + (i - state.firstLine) * layout.lineHeight + kTextInset,
               kInk, trace);
    if (layout.scrollBar.width > 0) {
        const BoxRect& t = layout.scrollBar;
        c.Fill(t.x, t.y, t.width, t.height, kTrack);
        const BoxRect thumb = Thumb(layout, state.firstLine);
        // The thumb is 2 px narrower than the track on each side.
        c.Fill(thumb.x + 2, thumb.y, thumb.width - 4, thumb.height, kThumb);
    }

    // Bounded by both lists, so a layout made for a different spec cannot be read past its end.
    for (size_t i = 0; i < layout.buttons.size() && i < spec.buttons.size(); ++i) {
        const BoxRect& r = layout.buttons[i];
        const bool focused = static_cast<int>(i) == state.focus;
        // A held button looks pressed only while the pointer is over it.
        const bool pressed = static_cast<int>(i) == state.pressed && state.pressedInside;
        c.Fill(r.x, r.y, r.width, r.height, pressed ? kPressedFace : focused ? kFocusFace : kButtonFace);
        c.Frame(r, focused ? 2 : 1, focused ? kFocusEdge : kButtonEdge);
        const int advance = Measure(spec.buttons[i].label);
        c.Text(spec.buttons[i].label, r.x + (r.width - advance) / 2, r.y + (r.height - kLineHeight) / 2 + kTextInset,
               kInk, trace);
    }
    return std::move(c.px);
}
