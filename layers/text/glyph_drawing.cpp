/*
 * Renders characters of the current text style into 32-bit pixels. RenderGlyph sets up a GlyphSlot
 * per style slot and gets a one-bit cell with its ink grid from the cache, or rasterizes one
 * through the hook or the platform face. It then returns the advance. BlitGlyph and
 * DrawTextCharacterInto write the slot's last cell either straight from the grid (one colour,
 * upright) or through a StyledCell. The StyledCell bakes colours, turn and pixel operations once
 * and is stamped at each outline position. InitFontSlots must run first, since it builds the ink,
 * alpha and cell-size tables.
 */
#include "layers/text/glyph_drawing.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "layers/cg_layer.h"
#include "layers/text/glyph_blend.h"
#include "layers/text/glyph_cache.h"
#include "platform/fonts/font_system.h"
#include "platform/text/cp932.h"
#include "render/dirty_rect.h"

// For each byte of two 4-pixel nibbles: ink pixels (0 bits) of the high nibble times 256, plus
// those of the low nibble. Example: 0xF0 gives 0 x 256 + 4 = 4.
std::array<uint32_t, 256> g_InkCountTable;
// 18 x i capped at 255: i 14 gives 252, i 15 and above give 255.
std::array<uint8_t, 32> g_AlphaSteps;
// 64 plus a multiple of 32, at least four times the size. Example: size 10 gives 96; size 100
// gives 12 x 32 + 64 = 448.
std::array<int32_t, kGlyphCellSizes> g_GlyphCellSizes;

namespace {

constexpr ErrorCode kErrFontFailed = 102040;

// One per text-style slot: what the last character was prepared with, the open face and the cell.
struct GlyphSlot {
    // Starting at -1 makes the first PrepareGlyphFont always remake the slot.
    int32_t size = -1, height = -1, fontHeight = -1, bold = -1, fontIndex = -1;  // the key
    int32_t cell = 0;
    MonoFontFacePtr face;
    // After a failed open, the slot does not retry until its key changes, so the error is shown
    // once per key.
    bool faceFailed = false;
    std::shared_ptr<const GlyphCell> bits;  // the last rendered character's cell
    GlyphChar lastChar;
    GlyphMeasure last;
};
std::array<GlyphSlot, kTextStyleSlotCount> g_GlyphSlots;
GlyphSlot g_PrivateGlyphSlot;  // the glyph state of PrivateTextStyleScope, swapped in while it lives
GlyphRasterizerFn g_Rasterizer = nullptr;
// The blend row is chosen once, when the program starts.
const BlendInkRowFn g_BlendInkRow = ChosenBlendInkRow();

GlyphSlot& CurrentGlyphSlot() { return g_GlyphSlots[static_cast<size_t>(g_CurrentTextSlot)]; }

void BuildTables() {
    for (int b = 0; b < 256; ++b)
        g_InkCountTable[b] = static_cast<uint32_t>((4 - std::popcount(static_cast<unsigned>(b >> 4))) * 256 +
                                                   (4 - std::popcount(static_cast<unsigned>(b & 15))));
    for (int i = 0; i < 32; ++i) g_AlphaSteps[i] = static_cast<uint8_t>(std::min(18 * i, 255));
    for (int s = 0; s < kGlyphCellSizes; ++s) g_GlyphCellSizes[s] = (4 * s / 32) * 32 + 64;
}

// 0 when the key is unchanged, 1 when the slot was remade.
int PrepareGlyphFont(GlyphSlot& slot, int32_t size, int32_t height, int32_t bold, int32_t fontHeight, int32_t cell) {
    // Taken from the current style, so switching font at the same size still remakes the slot.
    const int32_t fontIndex = g_TextStyles[static_cast<size_t>(g_CurrentTextSlot)].fontIndex;
    if (slot.size == size && slot.height == height && slot.fontHeight == fontHeight && slot.bold == bold &&
        slot.fontIndex == fontIndex)
        return 0;
    slot.size = size;
    slot.height = height;
    slot.fontHeight = fontHeight;
    slot.bold = bold;
    slot.fontIndex = fontIndex;
    // cell is not compared, because it follows from size.
    slot.cell = cell;
    // The face opens when a character first misses the cell cache.
    slot.face.reset();
    slot.faceFailed = false;
    // Dropping bits means BlitGlyph draws nothing after a key change until the next RenderGlyph.
    slot.bits.reset();
    return 1;
}

bool OpenSlotFace(GlyphSlot& slot) {
    if (slot.face) return true;
    if (slot.faceFailed) return false;
    const std::string family = SjisToUtf8Lossy(GetSlotFontName());
    slot.face = OpenMonoFontFace(family, slot.fontHeight, slot.bold != 0);
    if (!slot.face) {
        slot.faceFailed = true;
        ShowError(kErrFontFailed, 1);
        return false;
    }
    return true;
}

void BuildInkGrid(GlyphCell& cell, int32_t size, int32_t height, bool smoothed);

// The bits start as 0xFF, all paper. Null comes back only when the platform face cannot open.
std::shared_ptr<const GlyphCell> Rasterize(GlyphSlot& slot, GlyphChar ch, bool smoothed) {
    auto cell = std::make_shared<GlyphCell>();
    cell->cell = slot.cell;
    cell->bits.assign(static_cast<size_t>(slot.cell) * slot.cell / 8, 0xFF);
    if (g_Rasterizer) {
        g_Rasterizer(ch, slot.fontHeight, slot.bold, cell->bits.data(), slot.cell);
    } else {
        if (!OpenSlotFace(slot)) return nullptr;
        std::u32string text;
        // A zero first byte draws an empty run, which leaves a blank cell.
        if (ch.bytes[0] != 0) text = DecodeUtf8(SjisToUtf8Lossy(ch.View()));
        DrawMonoGlyphRun(*slot.face, text, cell->bits.data(), slot.cell, slot.cell, slot.cell / 8);
    }
    MeasureGlyphInk(*cell);
    BuildInkGrid(*cell, slot.size, slot.height, smoothed);
    return cell;
}

struct Rgb {
    int32_t r, g, b;
};
Rgb ToRgb(uint32_t c) {
    return {static_cast<int32_t>(c >> 16 & 0xFF), static_cast<int32_t>(c >> 8 & 0xFF), static_cast<int32_t>(c & 0xFF)};
}
uint32_t FromRgb(Rgb c) {
    return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b);
}
// a + (b - a) x num / den per channel (truncating); 0 for the step when den is 0.
Rgb Lerp(Rgb a, Rgb b, int32_t num, int32_t den) {
    // den is 0 when the side is 1, for example a one-row cell.
    if (den == 0) return a;
    return {a.r + (b.r - a.r) * num / den, a.g + (b.g - a.g) * num / den, a.b + (b.b - a.b) * num / den};
}

// What a cell pixel does to the layer: leave it, replace it, or blend ink over it.
constexpr uint16_t kOpSkip = 0;
// 0x200 lies outside the blend range 1..256, so one uint16 tells all three cases apart.
constexpr uint16_t kOpReplace = 0x200;  // and 1 to 256: blend ink of that alpha

// The current cell in the colours of one draw, in layer orientation: computed once per character
// and written at every position of the outline or shadow.
struct StyledCell {
    // Width and height in layer orientation: a turned cell swaps size and height.
    int32_t width = 0, height = 0;
    std::vector<uint32_t> value;
    std::vector<uint16_t> op;
    std::vector<uint8_t> rowKind;  // kRowReplace: copied whole; kRowBlend: every pixel blends
};
// A mixed row checks each pixel's operation; the two other kinds let WriteStyledCell take a
// shortcut.
constexpr uint8_t kRowMixed = 0;
constexpr uint8_t kRowReplace = 1;
constexpr uint8_t kRowBlend = 2;
// Reused, so resize keeps the buffers' capacity between characters.
StyledCell g_Styled;  // reused between characters

// The ink of each cell pixel in glyph orientation: for smoothed glyphs the ink count (0 to 16) of its
// 4 x 4 block, for one-bit glyphs 1 (ink) or 0 (paper); kGridSkip for rows whose source row lies past
// the bitmap, which leave the layer as it is.
constexpr uint8_t kGridSkip = 255;

// The vertical scale squeezes or stretches rows. Example: size 40, height 20 gives scale 50, so a
// smoothed grid row i starts at bitmap row 8i and a one-bit row at 2i.
void BuildInkGrid(GlyphCell& cell, int32_t size, int32_t height, bool smoothed) {
    cell.gridWidth = size;
    cell.gridHeight = height;
    cell.grid.assign(static_cast<size_t>(size) * height, 0);
    const int32_t stride = cell.cell / 8;
    const size_t bitmapBytes = cell.bits.size();
    // The vertical scale: 100 x height / size, at least 1 so a flat cell does not divide by zero.
    const int32_t scale = std::max(1, 100 * height / size);
    for (int32_t i = 0; i < height; ++i) {
        uint8_t* out = cell.grid.data() + static_cast<size_t>(i) * size;
        const int32_t sourceRow = (smoothed ? 400 : 100) * i / scale;
        // A row past the bitmap becomes all kGridSkip, so writers can test its first entry alone.
        if (static_cast<size_t>(sourceRow) * stride >= bitmapBytes) {
            std::memset(out, kGridSkip, static_cast<size_t>(size));
            continue;
        }
        if (!smoothed) {
            const uint8_t* row = cell.bits.data() + static_cast<size_t>(sourceRow) * stride;
            // A 0 bit is ink and becomes 1; bit 7 is the leftmost pixel of each byte.
            for (int32_t j = 0; j < size; ++j) out[j] = (row[j >> 3] & (0x80 >> (j & 7))) ? 0 : 1;
            continue;
        }
        // Rows past the bitmap hold no ink.
        const uint8_t* rows[4];
        for (int k = 0; k < 4; ++k) {
            const size_t offset = static_cast<size_t>(sourceRow + k) * stride;
            rows[k] = offset < bitmapBytes ? cell.bits.data() + offset : nullptr;
        }
        for (int32_t j = 0; j < size; ++j) {
            // Each grid column covers one nibble: even j takes the high nibble of byte j / 2, odd
            // j the low one. Four rows of four pixels sum to 0..16.
            const size_t byte = static_cast<size_t>(j) / 2;
            uint32_t ink = 0;
            for (const uint8_t* row : rows) {
                const uint32_t count = g_InkCountTable[row ? row[byte] : 0xFF];
                ink += (j & 1) ? (count & 0xFF) : (count >> 8);
            }
            out[j] = static_cast<uint8_t>(ink);
        }
    }
}

// The pixel operation and value of one grid entry in a colour.
inline void GridOp(uint8_t ink, uint32_t colour, bool smoothed, bool keep, uint16_t& op, uint32_t& value) {
    // A skipped entry leaves the layer pixel alone whatever the style.
    if (ink == kGridSkip) {
        op = kOpSkip;
        value = 0;
    } else if (smoothed) {
        if (!keep) {
            // Without keep, smoothed ink replaces the pixel, with its alpha step as the alpha
            // byte.
            op = kOpReplace;
            value = colour | static_cast<uint32_t>(g_AlphaSteps[ink]) << 24;
        } else {
            // With keep, the operation is the blend alpha. Example: ink 16 gives 255 + 1 = 256,
            // full ink; ink 0 gives 1.
            op = static_cast<uint16_t>(g_AlphaSteps[ink] + 1);
            value = colour;
        }
    } else if (ink) {
        op = kOpReplace;
        value = colour | 0xFF000000u;
    } else {
        // One-bit paper is skipped when keeping the background, else written as opaque black.
        op = keep ? kOpSkip : kOpReplace;
        value = keep ? 0 : 0xFF000000u;
    }
}

void BuildStyledCell(const GlyphCell& cell, const GlyphDrawParams& p, uint8_t direction, StyledCell& out) {
    const int32_t size = p.size, height = p.height;
    const bool turned = direction == 1 || direction == 3;
    out.width = turned ? height : size;
    out.height = turned ? size : height;
    const size_t n = static_cast<size_t>(size) * height;
    out.value.resize(n);
    out.op.resize(n);
    const bool smoothed = p.renderMode == 1;
    const bool keep = p.keepBackground != 0;
    // Each row starts as the kind it would be if every pixel matched, and drops to mixed at the
    // first mismatch.
    out.rowKind.assign(static_cast<size_t>(out.height), smoothed && keep ? kRowBlend : kRowReplace);

    const std::array<uint32_t, 4> corners =
        ComputeGradientColours(p.gradientType, direction, p.colour, p.gradientColour);
    const Rgb tl = ToRgb(corners[0]), tr = ToRgb(corners[1]), bl = ToRgb(corners[2]), br = ToRgb(corners[3]);
    // A plain cell skips the per-pixel interpolation.
    const bool plain = corners[0] == corners[1] && corners[0] == corners[2] && corners[0] == corners[3];
    for (int32_t i = 0; i < height; ++i) {
        // Colours are interpolated down the left and right edges over height - 1 steps, then
        // across over size - 1 steps.
        const Rgb left = Lerp(tl, bl, i, height - 1);
        const Rgb right = Lerp(tr, br, i, height - 1);
        const uint8_t* ink = cell.grid.data() + static_cast<size_t>(i) * size;
        for (int32_t j = 0; j < size; ++j) {
            const uint32_t colour = plain ? corners[0] : FromRgb(Lerp(left, right, j, size - 1));
            uint16_t op;
            uint32_t value;
            GridOp(ink[j], colour, smoothed, keep, op, value);
            int32_t dx = j, dy = i;
            // Maps glyph pixel (j, i) into layer orientation. Example with size 4, height 3,
            // direction 1: (0, 0) lands at dx 2, dy 0.
            switch (direction) {
            case 1: dx = height - 1 - i; dy = j; break;
            case 2: dx = size - 1 - j; dy = height - 1 - i; break;
            case 3: dx = i; dy = size - 1 - j; break;
            default: break;
            }
            const size_t at = static_cast<size_t>(dy) * out.width + dx;
            out.value[at] = value;
            out.op[at] = op;
            uint8_t& kind = out.rowKind[static_cast<size_t>(dy)];
            if ((kind == kRowReplace && op != kOpReplace) || (kind == kRowBlend && op == kOpSkip)) kind = kRowMixed;
        }
    }
}

// An upright cell in one colour, straight from the ink grid.
void WriteGridPlain(const GlyphTarget& t, const GlyphCell& cell, uint32_t colour, bool smoothed, bool keep, int64_t x,
                    int64_t y) {
    // The whole cell must lie inside the target, otherwise nothing is drawn; there is no clipping.
    const int32_t w = cell.gridWidth, h = cell.gridHeight;
    if (x < 0 || y < 0 || x + w - 1 >= t.width || y + h - 1 >= t.height) return;
    // The pixel written for each ink count when the cell replaces the layer.
    std::array<uint32_t, 17> replace;
    // Precomputes the replacing pixel for each ink count 0..16.
    for (int n = 0; n <= 16; ++n) replace[n] = colour | static_cast<uint32_t>(g_AlphaSteps[n]) << 24;
    for (int32_t r = 0; r < h; ++r) {
        uint32_t* dst = t.pixels + (y + r) * t.width + x;
        const uint8_t* ink = cell.grid.data() + static_cast<size_t>(r) * w;
        if (ink[0] == kGridSkip) continue;  // skipped rows are skipped whole
        if (smoothed && !keep) {
            for (int32_t c = 0; c < w; ++c) dst[c] = replace[ink[c]];
        } else if (smoothed) {
            // Applies the same blend rules as WriteStyledCell's blend branch.
            g_BlendInkRow(dst, ink, w, colour);
        } else {
            // One-bit: opaque ink; paper opaque black, or the layer's own pixel when kept. No branch
            // on the ink, which changes from pixel to pixel.
            const uint32_t inkPixel = colour | 0xFF000000u;
            for (int32_t c = 0; c < w; ++c) {
                const uint32_t paper = keep ? dst[c] : 0xFF000000u;
                dst[c] = ink[c] ? inkPixel : paper;
            }
        }
    }
}

void WriteStyledCell(const GlyphTarget& t, const StyledCell& s, int64_t x, int64_t y) {
    // Uses the same all-or-nothing bounds test as WriteGridPlain.
    if (x < 0 || y < 0 || x + s.width - 1 >= t.width || y + s.height - 1 >= t.height) return;
    for (int32_t r = 0; r < s.height; ++r) {
        uint32_t* dst = t.pixels + (y + r) * t.width + x;
        const uint32_t* value = s.value.data() + static_cast<size_t>(r) * s.width;
        const uint8_t kind = s.rowKind[static_cast<size_t>(r)];
        if (kind == kRowReplace) {
            std::memcpy(dst, value, static_cast<size_t>(s.width) * 4);
            continue;
        }
        const uint16_t* op = s.op.data() + static_cast<size_t>(r) * s.width;
        for (int32_t c = 0; c < s.width; ++c) {
            const uint16_t o = op[c];
            // Every operation in a blend row lies in 1..256, so the skip and replace tests run
            // only for mixed rows.
            if (kind != kRowBlend) {
                if (o == kOpSkip) continue;
                if (o == kOpReplace) {
                    dst[c] = value[c];
                    continue;
                }
            }
            // The same cases as BlendInkRowScalar, with the operation as the alpha: ink 15 or 16
            // gives 256.
            if (o == 256) {
                dst[c] = value[c] | 0xFF000000u;  // full ink: the colour, opaque
            } else if (o == 1 && (dst[c] >> 24) == 255) {
                continue;  // no ink over an opaque pixel changes nothing
            } else if (o == 1 && (dst[c] >> 24) == 0) {
                dst[c] = value[c];  // no ink over a clear pixel: the colour, still clear
            } else {
                dst[c] = BlendInkOver(dst[c], value[c], o);
            }
        }
    }
}

int32_t ClampSide(int32_t v) { return std::clamp(v, 0, kTextSizeMax); }

}  // namespace

// Resets every style to its defaults with the given font, then drops all glyph state.
void InitFontSlots(int32_t fontIndex) {
    BuildTables();
    for (TextStyle& style : g_TextStyles) {
        style = TextStyle{};
        style.fontIndex = fontIndex;
    }
    FreeTextStyleObjects();
}

void FreeTextStyleObjects() {
    for (GlyphSlot& slot : g_GlyphSlots) slot = GlyphSlot{};
    g_PrivateGlyphSlot = GlyphSlot{};
    ClearGlyphCache();
    g_Styled = StyledCell{};
}

// Cached cells came from the previous rasterizer, so everything is dropped.
void SetGlyphRasterizer(GlyphRasterizerFn fn) {
    g_Rasterizer = fn;
    FreeTextStyleObjects();
}

GlyphDrawParams DrawParamsOf(const TextStyle& s) {
    GlyphDrawParams p;
    p.size = s.size;
    p.height = s.height;
    p.bold = s.bold;
    p.colour = s.colour;
    p.gradientColour = s.gradientColour;
    p.gradientType = s.gradientType;
    p.direction = s.direction;
    p.renderMode = s.renderMode;
    p.keepBackground = s.keepBackground;
    return p;
}

GlyphMeasure RenderGlyph(GlyphChar ch, int32_t size, int32_t height, int32_t bold, uint8_t renderMode) {
    GlyphSlot& slot = CurrentGlyphSlot();
    size = ClampSide(size);
    height = ClampSide(height);
    // The slot's cell and measure are cleared, so a following blit draws nothing.
    if (size == 0 || height == 0 || g_FontList.empty()) {
        slot.bits.reset();
        slot.last = {};
        return {};
    }
    // Smoothed glyphs render at four times the size so each grid pixel can count a 4 x 4 block.
    const int32_t fontHeight = renderMode == 1 ? 4 * size : size;
    const int32_t cell = g_GlyphCellSizes[static_cast<size_t>(size)];
    PrepareGlyphFont(slot, size, height, bold, fontHeight, cell);

    const GlyphCellKey key{slot.fontIndex, size, fontHeight, cell, height, bold, {ch.bytes[0], ch.bytes[1]}, ch.length};
    std::shared_ptr<const GlyphCell> bits = FindGlyphCell(key);
    if (!bits) {
        bits = Rasterize(slot, ch, renderMode == 1);
        if (!bits) {
            slot.bits.reset();
            slot.last = {};
            return {};
        }
        // Only a cell that rasterized successfully reaches the cache.
        StoreGlyphCell(key, bits);
    }
    slot.bits = std::move(bits);
    slot.lastChar = ch;

    GlyphMeasure m;
    switch (GetSlotFontProportional()) {
    case 1:
        // Smoothed glyphs were rendered at four times the size; one-bit ones at the size itself.
        if (renderMode == 1) {
            // Example: size 32 with inkRight 100 gives 100 / 4 + 4 = 29.
            m.width = std::min(size, slot.bits->inkRight / 4 + 4);
            m.height = std::min(height, slot.bits->inkFromBottom / 4 + 4);
        } else {
            m.width = std::min(size, slot.bits->inkRight + 4);
            m.height = std::min(height, slot.bits->inkFromBottom + 4);
        }
        break;
    case 0:
        // Fixed pitch: full size for a double-byte character, half for a single byte.
        m.width = ch.length == 2 ? size : size / 2;
        m.height = height;
        break;
    default:
        // Any other proportional value gives an advance of 4, at most the size.
        m.width = std::min(size, 4);
        m.height = std::min(height, 4);
        break;
    }
    slot.last = m;
    return m;
}

std::array<uint32_t, 4> ComputeGradientColours(uint8_t type, uint8_t direction, int32_t colour,
                                               int32_t gradientColour) {
    const uint32_t a = static_cast<uint32_t>(colour) & 0xFFFFFF;
    // -1 means no gradient, so both ends are the main colour.
    const uint32_t b = gradientColour == -1 ? a : static_cast<uint32_t>(gradientColour) & 0xFFFFFF;
    const Rgb ra = ToRgb(a), rb = ToRgb(b);
    // The channel midpoint, truncating. Example: red 0 and 255 give 127.
    const uint32_t m = FromRgb({ra.r + (rb.r - ra.r) / 2, ra.g + (rb.g - ra.g) / 2, ra.b + (rb.b - ra.b) / 2});
    // The corners as seen in the layer: top-left, top-right, bottom-left, bottom-right.
    std::array<uint32_t, 4> s;
    switch (type) {
    case 1: s = {a, a, b, b}; break;
    case 2: s = {b, b, a, a}; break;
    case 3: s = {a, b, a, b}; break;
    case 4: s = {b, a, b, a}; break;
    case 5: s = {a, m, m, b}; break;
    case 6: s = {m, a, b, m}; break;
    case 7: s = {b, m, m, a}; break;
    case 8: s = {m, b, a, m}; break;
    default: s = {a, a, a, a}; break;
    }
    // Turned glyphs take the corners that land on those screen corners.
    switch (direction) {
    // Picks the glyph corners that land on each screen corner after the turn.
    case 1: return {s[1], s[3], s[0], s[2]};
    case 2: return {s[3], s[2], s[1], s[0]};
    case 3: return {s[2], s[0], s[3], s[1]};
    default: return s;
    }
}

// Draws the slot's last cell again with new parameters. The grid's size must match, since it was
// built for the size and height given to RenderGlyph.
void BlitGlyph(const GlyphTarget& target, const GlyphDrawParams& params, int64_t x, int64_t y) {
    const GlyphSlot& slot = CurrentGlyphSlot();
    if (!slot.bits || !target.pixels) return;
    GlyphDrawParams p = params;
    p.size = ClampSide(p.size);
    p.height = ClampSide(p.height);
    if (p.size == 0 || p.height == 0) return;
    if (slot.bits->gridWidth != p.size || slot.bits->gridHeight != p.height) return;  // rendered for another cell
    // Directions without a defined turn draw upright.
    const uint8_t direction = p.direction <= 3 ? p.direction : 0;
    BuildStyledCell(*slot.bits, p, direction, g_Styled);
    WriteStyledCell(target, g_Styled, x, y);
}

int32_t DrawTextCharacterInto(const GlyphTarget& target, GlyphChar ch, const GlyphDrawParams& params, int64_t edge,
                              int64_t x, int64_t y) {
    GlyphDrawParams p = params;
    p.size = ClampSide(p.size);
    p.height = ClampSide(p.height);
    const GlyphMeasure m = RenderGlyph(ch, p.size, p.height, p.bold, p.renderMode);
    const GlyphSlot& slot = CurrentGlyphSlot();
    if (!slot.bits || !target.pixels || p.size == 0 || p.height == 0) return m.width;
    if (slot.bits->gridWidth != p.size || slot.bits->gridHeight != p.height) return m.width;
    const uint8_t direction = p.direction <= 3 ? p.direction : 0;
    const std::array<uint32_t, 4> corners =
        ComputeGradientColours(p.gradientType, direction, p.colour, p.gradientColour);
    // An upright single-colour draw writes straight from the grid and skips the StyledCell.
    const bool plainUpright = direction == 0 && corners[0] == corners[1] && corners[0] == corners[2] &&
                              corners[0] == corners[3];
    if (!plainUpright) BuildStyledCell(*slot.bits, p, direction, g_Styled);
    auto write = [&](int64_t cx, int64_t cy) {
        if (plainUpright)
            WriteGridPlain(target, *slot.bits, corners[0], p.renderMode == 1, p.keepBackground != 0, cx, cy);
        else
            WriteStyledCell(target, g_Styled, cx, cy);
    };
    if (edge <= 0) {
        write(x, y);
    } else if (edge <= 10) {
        const int64_t e = edge;
        const int64_t at[9][2] = {{x + e, y - e}, {x + e, y}, {x + e, y + e}, {x, y - e}, {x, y},
                                  {x, y + e},     {x - e, y - e}, {x - e, y}, {x - e, y + e}};
        for (const auto& pos : at) write(pos[0], pos[1]);
    } else {
        // Shadow offset edge - 10, drawn to the right, below and diagonally, without the centre.
        // Example: edge 13 gives 3.
        const int64_t s = edge - 10;
        write(x + s, y);
        write(x, y + s);
        write(x + s, y + s);
    }
    // The advance is returned even when nothing was drawn.
    return m.width;
}

// Overrides the current slot's style and swaps in the private glyph state, so the public slot's
// prepared face and cell survive the scope.
PrivateTextStyleScope::PrivateTextStyleScope(const TextStyle& style)
    : slot_(g_CurrentTextSlot), saved_(g_TextStyles[static_cast<size_t>(g_CurrentTextSlot)]) {
    g_TextStyles[static_cast<size_t>(slot_)] = style;
    std::swap(g_GlyphSlots[static_cast<size_t>(slot_)], g_PrivateGlyphSlot);
}

PrivateTextStyleScope::~PrivateTextStyleScope() {
    std::swap(g_GlyphSlots[static_cast<size_t>(slot_)], g_PrivateGlyphSlot);
    g_TextStyles[static_cast<size_t>(slot_)] = saved_;
    // Also restores the current slot index, in case the scope's user changed it.
    g_CurrentTextSlot = slot_;
}

// Parameters are taken once from the current style. A NUL ends the text, and x advances by each
// character's measured width.
int64_t DrawTextIntoPicture(const GlyphTarget& target, std::string_view text, int64_t x, int64_t y, int64_t edge) {
    const GlyphDrawParams params = DrawParamsOf(CurrentTextStyle());
    for (size_t i = 0; i < text.size();) {
        GlyphChar ch;
        ch.bytes[0] = static_cast<uint8_t>(text[i]);
        if (ch.bytes[0] == 0) break;
        if (IsLeadByte(ch.bytes[0])) {
            // A lead byte without a trail byte ends the text.
            if (i + 1 >= text.size() || text[i + 1] == '\0') break;
            ch.bytes[1] = static_cast<uint8_t>(text[i + 1]);
            ch.length = 2;
        }
        x += DrawTextCharacterInto(target, ch, params, edge, x, y);
        i += ch.length;
    }
    return x;
}

int DrawTextIntoLayer(ObjectNode* node, std::string_view text, int64_t x, int64_t y, int64_t edge, int64_t* endX) {
    CgLayer* layer = NodeLayer(node);
    if (!layer || !layer->pixelBlock || layer->width <= 0 || layer->height <= 0) return -1;
    // Marked as having alpha before drawing, and the node is marked dirty even when no character
    // landed.
    layer->hasAlpha = 1;
    const GlyphTarget target{layer->pixels(), layer->width, layer->height};
    const int64_t end = DrawTextIntoPicture(target, text, x, y, edge);
    MarkLayerDirty(node);
    if (endX) *endX = end;
    return 0;
}
