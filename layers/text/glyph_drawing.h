// Drawing text into a layer's pixels, character by character. Each character is rendered in black on
// white into a one-bit cell by the platform's rasterizer (at four times the size when smoothed),
// measured, and written into the layer's 32-bit BGRA pixels: smoothed (ink counted in 4 x 4 blocks,
// 17 alpha levels) or as hard one-bit pixels, in a colour or a two-colour gradient, upright or turned
// by 90, 180 or 270 degrees, optionally repeated around the position as an outline or a shadow.
//
// Only the thread that runs the script tasks draws; the glyph slots and tables are not locked.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "core/base/object_tree.h"
#include "layers/text/text_style.h"

struct CgLayer;

constexpr int kGlyphCellSizes = kTextSizeMax + 1;

// The tables InitFontSlots builds.
extern std::array<uint32_t, 256> g_InkCountTable;  // ink pixels of a byte's high nibble x 256 + low nibble
extern std::array<uint8_t, 32> g_AlphaSteps;       // min(18 x n, 255) for n ink pixels of 16
extern std::array<int32_t, kGlyphCellSizes> g_GlyphCellSizes;  // (4 x size rounded down to 32) + 64

// Sets the text-style slots to their defaults (font index fontIndex), builds the tables and forgets
// every prepared glyph slot.
void InitFontSlots(int32_t fontIndex);
// Releases every slot's face and cell (shut-down); the next character prepares its slot afresh.
void FreeTextStyleObjects();

// One draw of a character: the style and where.
struct GlyphDrawParams {
    int32_t size = 20;
    int32_t height = 20;
    int32_t bold = 0;
    int32_t colour = 0xFFFFFF;
    int32_t gradientColour = -1;
    uint8_t gradientType = 0;
    uint8_t direction = 0;
    uint8_t renderMode = 1;
    uint8_t keepBackground = 0;
};
GlyphDrawParams DrawParamsOf(const TextStyle& style);

// A Shift-JIS character: one byte, or a lead byte and its trail byte.
struct GlyphChar {
    uint8_t bytes[2] = {0, 0};
    uint8_t length = 1;
    std::string_view View() const { return std::string_view(reinterpret_cast<const char*>(bytes), length); }
};

// The drawn size of a character.
struct GlyphMeasure {
    int32_t width = 0;   // the advance
    int32_t height = 0;
};

// Renders the character into the current slot's cell and measures it (the glyph is rendered at
// 4 x size for render mode 1, at size otherwise). 0 x 0 when the slot cannot be prepared, the size or
// height is 0, or the font list is empty.
GlyphMeasure RenderGlyph(GlyphChar ch, int32_t size, int32_t height, int32_t bold, uint8_t renderMode);

// The four corner colours (top-left, top-right, bottom-left, bottom-right) as 0xRRGGBB, in glyph
// orientation, for a gradient type and direction.
std::array<uint32_t, 4> ComputeGradientColours(uint8_t gradientType, uint8_t direction, int32_t colour,
                                               int32_t gradientColour);

// A picture to draw into: BGRA pixels, rows top-down, stride width.
struct GlyphTarget {
    uint32_t* pixels = nullptr;
    int64_t width = 0;
    int64_t height = 0;
};

// Writes the current slot's rendered cell (the last RenderGlyph) into the picture at (x, y), once.
// A cell that does not fit whole is not drawn.
void BlitGlyph(const GlyphTarget& target, const GlyphDrawParams& p, int64_t x, int64_t y);

// Renders the character and draws it once (edge 0), nine times around (x, y) for an outline of
// width edge (1 to 10), or three times offset by edge - 10 for a shadow (11 and above). Returns the
// advance.
int32_t DrawTextCharacterInto(const GlyphTarget& target, GlyphChar ch, const GlyphDrawParams& p, int64_t edge,
                              int64_t x, int64_t y);

// Text drawn by the engine for itself (the edit box) with a style of its own, leaving no trace in
// the scripts' text styles: while the scope lives, the current slot holds style, and the slot's own
// style and prepared glyph state (face, last cell, last measure) are set aside and put back when it
// ends. The scope's prepared state is kept for the next one. Scopes do not nest.
class PrivateTextStyleScope {
public:
    explicit PrivateTextStyleScope(const TextStyle& style);
    ~PrivateTextStyleScope();
    PrivateTextStyleScope(const PrivateTextStyleScope&) = delete;
    PrivateTextStyleScope& operator=(const PrivateTextStyleScope&) = delete;

private:
    int slot_;
    TextStyle saved_;
};

// ---- The text operation of the layer operation command ----

// Draws a Shift-JIS text with the current text-style slot into a layer, from (x, y) on, each
// character advancing x by its drawn width; edge as DrawTextCharacterInto. Marks the layer as having
// alpha and invalidates its whole area. 0, with the x after the last character in *endX when given;
// -1 when the node has no layer or the layer has no pixels (nothing is drawn). The text ends at a NUL
// byte; a lead byte without its trail byte is not drawn.
int DrawTextIntoLayer(ObjectNode* layerNode, std::string_view text, int64_t x, int64_t y, int64_t edge,
                      int64_t* endX = nullptr);
// The same into a bare picture, without any layer bookkeeping (demo pictures, benchmarks); returns
// the x after the last character.
int64_t DrawTextIntoPicture(const GlyphTarget& target, std::string_view text, int64_t x, int64_t y, int64_t edge);

// ---- Rasterizer seam ----

// Draws a character in black into a white one-bit cell (bit 7 leftmost, 1 paper, 0 ink, cell / 8
// bytes a row) at a font height. Null restores the platform's rasterizer. Changing it empties the
// cell cache.
using GlyphRasterizerFn = void (*)(GlyphChar ch, int32_t fontHeight, int32_t bold, uint8_t* bits, int32_t cell);
void SetGlyphRasterizer(GlyphRasterizerFn fn);
