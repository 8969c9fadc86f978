// Glyph drawing with hand-made cells: a fake rasterizer stands in for the fonts, so every expected
// pixel follows from the cell and the drawing arithmetic alone.
#include "layers/text/glyph_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "layers/text/glyph_cache.h"

namespace {

// Default fill of a Picture; Written() counts a pixel as drawn only once its value differs from
// this one.
constexpr uint32_t kUntouched = 0x5A5A5A5A;

// What the fake rasterizer draws for a character's first byte:
//   'A' + k (k 0..16): k ink pixels in the top-left 4 x 4 block, row by row;
//   '#': ink everywhere;  'm': one ink pixel at (g_InkRow, g_InkCol);  anything else: no ink.
int g_InkRow = 0, g_InkCol = 0;
// Holds the bytes of each character the rasterizer is asked for; the cache tests count its entries
// to tell a fresh rendering from a cache hit, and SetUp clears it.
std::vector<std::string> g_Rasterized;

// Ink is a cleared bit in a one-bit cell of cell / 8 bytes per row, with the most significant bit
// leftmost: column 10 of row 2 clears mask 0x20 in byte 2 * cell / 8 + 1.
void Ink(uint8_t* bits, int32_t cell, int r, int c) {
    bits[r * (cell / 8) + c / 8] &= static_cast<uint8_t>(~(0x80 >> (c % 8)));
}

// Ignores its two size arguments and only ever clears bits, so bits it does not touch keep
// whatever the caller put there; '#' zeroes the whole bitmap.
void FakeRasterizer(GlyphChar ch, int32_t, int32_t, uint8_t* bits, int32_t cell) {
    g_Rasterized.emplace_back(ch.View());
    const uint8_t b = ch.bytes[0];
    // The k ink pixels fill rows of four: 'A' + 5 inks row 0, columns 0 to 3, and row 1, column 0.
    if (b >= 'A' && b <= 'A' + 16) {
        for (int k = 0; k < b - 'A'; ++k) Ink(bits, cell, k / 4, k % 4);
    } else if (b == '#') {
        std::fill(bits, bits + cell * cell / 8, 0);
    } else if (b == 'm') {
        Ink(bits, cell, g_InkRow, g_InkCol);
    }
}

// Row-major 32-bit picture of width x height, filled with kUntouched unless another fill is given.
struct Picture {
    int64_t width, height;
    std::vector<uint32_t> pixels;
    Picture(int64_t w, int64_t h, uint32_t fill = kUntouched)
        : width(w), height(h), pixels(static_cast<size_t>(w * h), fill) {}
    GlyphTarget Target() { return {pixels.data(), width, height}; }
    uint32_t& At(int64_t x, int64_t y) { return pixels[static_cast<size_t>(y * width + x)]; }
    // The (x, y) of every pixel no longer equal to kUntouched.
    std::set<std::pair<int64_t, int64_t>> Written() const {
        std::set<std::pair<int64_t, int64_t>> out;
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x)
                if (pixels[static_cast<size_t>(y * width + x)] != kUntouched) out.insert({x, y});
        return out;
    }
};

GlyphChar Char(char c) {
    GlyphChar ch;
    ch.bytes[0] = static_cast<uint8_t>(c);
    return ch;
}

// A gradient colour of -1 with type 0 leaves the colour plain; the colour goes into the signed
// field bit for bit.
GlyphDrawParams Params(int32_t size, int32_t height, uint32_t colour = 0x112233) {
    GlyphDrawParams p;
    p.size = size;
    p.height = height;
    p.colour = static_cast<int32_t>(colour);
    p.gradientColour = -1;
    p.gradientType = 0;
    return p;
}

// Alpha of a smoothed pixel from its ink count: 18 per ink pixel, capped at 255, so 14 gives 252
// while 15 and 16 both give 255.
uint32_t AlphaStep(int n) { return static_cast<uint32_t>(std::min(18 * n, 255)); }

class GlyphDrawingTest : public ::testing::Test {
protected:
    // Each test starts with no errors, no quit request, an empty record, this rasterizer and a
    // one-face list whose last field is 1, the pitch class that AdvanceAndHeightByPitchClass shows
    // letting the ink decide the advance.
    void SetUp() override {
        ResetErrorReporting();
        g_QuitFlag.store(0);
        g_Rasterized.clear();
        SetGlyphRasterizer(FakeRasterizer);
        InitFontListWith({{"Fake", 0, 1}}, 0);
    }
    // Unhooks the rasterizer and empties the font list, so later tests that read the global font
    // state do not meet this face.
    void TearDown() override {
        SetGlyphRasterizer(nullptr);
        InitFontListWith({}, 0);
        ResetErrorReporting();
        g_QuitFlag.store(0);
    }
    // Draws once at (x, y) into the picture; the advance.
    static int32_t Draw(Picture& pic, char c, const GlyphDrawParams& p, int64_t x, int64_t y, int64_t edge = 0) {
        // The edge argument comes before the position in this call, unlike in the helper's own
        // parameters.
        return DrawTextCharacterInto(pic.Target(), Char(c), p, edge, x, y);
    }
};

// A size-1 cell turns the 4 x 4 block into one pixel in the ink colour, with AlphaStep of its ink
// count as alpha; even zero ink writes that pixel at alpha 0, so exactly one pixel changes in each
// case.
TEST_F(GlyphDrawingTest, InkCountsOfABlockGiveSeventeenAlphaLevels) {
    const std::pair<int, uint32_t> cases[] = {{0, 0}, {1, 18}, {14, 252}, {15, 255}, {16, 255}};
    for (auto [ink, alpha] : cases) {
        Picture pic(3, 3);
        Draw(pic, static_cast<char>('A' + ink), Params(1, 1), 1, 1);
        EXPECT_EQ(pic.At(1, 1), 0x112233u | alpha << 24) << ink << " ink pixels";
        EXPECT_EQ(pic.Written().size(), 1u);
    }
}

// With keepBackground the ink alpha a runs 1 to 256 and the result alpha is a + d - a*d/256 - 1.
// Ink 8 over d = 128 gives a = 145, na = 145 + 128 - 72 - 1 = 200 and red 32 + 208 * 145 / 201 =
// 182. Zero ink over d = 0 gives na = 0 and, dividing by 1, takes the ink colour outright.
TEST_F(GlyphDrawingTest, KeepBackgroundPutsInkOverTheLayer) {
    const uint32_t s = 0xF0A010, c = 0x204060;
    for (int ink : {0, 1, 8, 16}) {
        for (uint32_t d : {0u, 1u, 128u, 255u}) {
            Picture pic(1, 1, d << 24 | c);
            GlyphDrawParams p = Params(1, 1, s);
            p.keepBackground = 1;
            Draw(pic, static_cast<char>('A' + ink), p, 0, 0);
            const int32_t a = static_cast<int32_t>(AlphaStep(ink)) + 1;
            const int32_t da = static_cast<int32_t>(d);
            const int32_t na = a + da - ((da * a) >> 8) - 1;
            uint32_t expected = static_cast<uint32_t>(na) << 24;
            for (int shift : {16, 8, 0}) {
                const int32_t sc = static_cast<int32_t>(s >> shift & 0xFF),
                              cc = static_cast<int32_t>(c >> shift & 0xFF);
                expected |= static_cast<uint32_t>(cc + (sc - cc) * a / (na + 1)) << shift;
            }
            EXPECT_EQ(pic.At(0, 0), expected) << ink << " ink over alpha " << d;
        }
    }
}

// In one-bit mode the ink pixel at column 1 gets the opaque ink colour; paper becomes opaque
// black, or stays as it was when keepBackground is set.
TEST_F(GlyphDrawingTest, OneBitCellsWriteOpaqueInkAndPaperOrKeepThePaper) {
    g_InkRow = 0;
    g_InkCol = 1;
    for (uint8_t keep : {0, 1}) {
        Picture pic(3, 1);
        GlyphDrawParams p = Params(3, 1);
        p.renderMode = 0;
        p.keepBackground = keep;
        Draw(pic, 'm', p, 0, 0);
        EXPECT_EQ(pic.At(1, 0), 0xFF112233u);
        const uint32_t paper = keep ? kUntouched : 0xFF000000u;
        EXPECT_EQ(pic.At(0, 0), paper);
        EXPECT_EQ(pic.At(2, 0), paper);
    }
}

// Corners come back as top-left, top-right, bottom-left, bottom-right. M is the per-channel
// midpoint with truncation, so 0x10 and 0xF0 give 0x80 while 0x00 and 0xFF give 0x7F. Directions 4
// to 8 give the same corners as 0.
TEST_F(GlyphDrawingTest, GradientCornersFollowTypeAndDirection) {
    const uint32_t A = 0x102030, B = 0xF0E0D0;
    const uint32_t M = (0x10 + (0xF0 - 0x10) / 2) << 16 | (0x20 + (0xE0 - 0x20) / 2) << 8 | (0x30 + (0xD0 - 0x30) / 2);
    using C = std::array<uint32_t, 4>;
    const C upright[9] = {{A, A, A, A}, {A, A, B, B}, {B, B, A, A}, {A, B, A, B}, {B, A, B, A},
                          {A, M, M, B}, {M, A, B, M}, {B, M, M, A}, {M, B, A, M}};
    for (uint8_t type = 0; type < 9; ++type) {
        EXPECT_EQ(ComputeGradientColours(type, 0, A, B), upright[type]) << "type " << int(type);
        for (uint8_t direction = 4; direction <= 8; ++direction)
            EXPECT_EQ(ComputeGradientColours(type, direction, A, B), upright[type]);
    }
    // Turned glyphs: the corners that land on the screen's top-left, top-right, ... keep their colours.
    EXPECT_EQ(ComputeGradientColours(1, 1, A, B), (C{A, B, A, B}));
    // Turned corners are given in the glyph's own frame, chosen so that the screen still shows the
    // upright pattern. Direction 2 is a half turn, so type 1 needs B on the glyph's top to show A
    // on top. Direction 1 puts the glyph's left column on the screen's top row.
    EXPECT_EQ(ComputeGradientColours(1, 2, A, B), (C{B, B, A, A}));
    EXPECT_EQ(ComputeGradientColours(1, 3, A, B), (C{B, A, B, A}));
    // Type 3 (A left, B right) under direction 1: the glyph's top row lands on the screen's right
    // column, so that row takes B.
    EXPECT_EQ(ComputeGradientColours(3, 1, A, B), (C{B, B, A, A}));
    EXPECT_EQ(ComputeGradientColours(5, 1, A, B), (C{M, B, A, M}));
    EXPECT_EQ(ComputeGradientColours(2, 0, A, -1), (C{A, A, A, A})) << "-1 is the main colour";
    EXPECT_EQ(ComputeGradientColours(5, 0, 0x000000, 0xFFFFFF), (C{0, 0x7F7F7F, 0x7F7F7F, 0xFFFFFF}));
}

// Colours are bilinear over the cell: rows step by i / (height - 1) and columns by j / (size - 1),
// each in integer division. For type 5 upright, cell 1,1 gets left 63, right 191 and 63 + 128 / 3
// = 105 per channel. '#' inks every pixel, so alpha is 255.
TEST_F(GlyphDrawingTest, GradientIsInterpolatedDownTheRowsAndAcrossTheColumns) {
    for (uint8_t direction : {0, 1, 2, 3}) {
        Picture pic(4, 3);
        GlyphDrawParams p = Params(4, 3, 0x000000);
        p.gradientColour = 0xFFFFFF;
        p.gradientType = 5;
        p.direction = direction;
        // Directions 1 and 3 turn the 4 x 3 cell into 3 x 4; draw into a picture that holds either.
        Picture turned(3, 4);
        Picture& target = (direction == 1 || direction == 3) ? turned : pic;
        Draw(target, '#', p, 0, 0);
        const auto corners = ComputeGradientColours(5, direction, 0x000000, 0xFFFFFF);
        auto channel = [](uint32_t c, int shift) { return static_cast<int32_t>(c >> shift & 0xFF); };
        for (int32_t i = 0; i < 3; ++i) {
            for (int32_t j = 0; j < 4; ++j) {
                uint32_t expected = 0xFF000000;
                for (int shift : {16, 8, 0}) {
                    const int32_t tl = channel(corners[0], shift), tr = channel(corners[1], shift);
                    const int32_t bl = channel(corners[2], shift), br = channel(corners[3], shift);
                    const int32_t left = tl + (bl - tl) * i / 2, right = tr + (br - tr) * i / 2;
                    expected |= static_cast<uint32_t>(left + (right - left) * j / 3) << shift;
                }
                int64_t x = j, y = i;
                // Direction 1 turns the glyph a quarter clockwise (row i goes to screen column 2 -
                // i), 2 gives a half turn, and 3 a quarter turn the other way.
                if (direction == 1) x = 2 - i, y = j;
                if (direction == 2) x = 3 - j, y = 2 - i;
                if (direction == 3) x = i, y = 3 - j;
                EXPECT_EQ(target.At(x, y), expected) << "direction " << int(direction) << " cell " << i << "," << j;
            }
        }
    }
}

// The ink block becomes one opaque pixel at the glyph's top-left corner. The rest of the turned
// area is written in the colour at alpha 0, and nothing outside it changes.
TEST_F(GlyphDrawingTest, PlacementPerDirection) {
    // A 4 x 2 cell whose only ink is the glyph's top-left block.
    struct Case {
        uint8_t direction;
        int64_t inkX, inkY, width, height;
    };
    // Drawn at (2, 3). Direction 1 swaps the extents to 2 x 4 and puts the ink in the right column
    // at (3, 3); 2 puts it at the bottom-right (5, 4) and 3 at the bottom-left (2, 6). Direction 7
    // places like 0.
    const Case cases[] = {{0, 2, 3, 4, 2}, {1, 3, 3, 2, 4}, {2, 5, 4, 4, 2}, {3, 2, 6, 2, 4}, {7, 2, 3, 4, 2}};
    for (const Case& c : cases) {
        Picture pic(10, 10);
        GlyphDrawParams p = Params(4, 2);
        p.direction = c.direction;
        Draw(pic, 'A' + 16, p, 2, 3);
        SCOPED_TRACE(testing::Message() << "direction " << int(c.direction));
        EXPECT_EQ(pic.At(c.inkX, c.inkY), 0xFF112233u);
        std::set<std::pair<int64_t, int64_t>> area;
        for (int64_t y = 3; y < 3 + c.height; ++y)
            for (int64_t x = 2; x < 2 + c.width; ++x) area.insert({x, y});
        EXPECT_EQ(pic.Written(), area);
        for (auto [x, y] : area) {
            if (x != c.inkX || y != c.inkY) {
                EXPECT_EQ(pic.At(x, y), 0x00112233u);
            }
        }
    }
}

// A cell whose turned extent leaves the picture on any side draws nothing. In an 8 x 8 picture a 4
// x 2 cell fits at x = 4 but not at 5, at y = 7 or at x = -1. A size 8, height 2 cell turned by 1
// or 3 is 2 wide and 8 high, so y = 1 fails, while size 2, height 8 turned by 3 is 8 x 2 and fits
// at y = 6.
TEST_F(GlyphDrawingTest, ACellIsDrawnWholeOrNotAtAllAndTurnedCellsTestTheirTurnedExtents) {
    struct Case {
        uint8_t direction;
        int32_t size, height;
        int64_t x, y;
        bool drawn;
    };
    const Case cases[] = {
        {0, 4, 2, 4, 0, true},  {0, 4, 2, 5, 0, false}, {0, 4, 2, 0, 7, false}, {0, 4, 2, -1, 0, false},
        {1, 8, 2, 6, 0, true},  {1, 8, 2, 7, 0, false}, {3, 8, 2, 0, 1, false}, {3, 2, 8, 0, 6, true},
        {2, 4, 2, 4, 6, true},  {2, 4, 2, 4, 7, false},
    };
    for (const Case& c : cases) {
        Picture pic(8, 8);
        GlyphDrawParams p = Params(c.size, c.height);
        p.direction = c.direction;
        Draw(pic, '#', p, c.x, c.y);
        EXPECT_EQ(pic.Written().size(), c.drawn ? static_cast<size_t>(c.size * c.height) : 0u)
            << "direction " << int(c.direction) << " at " << c.x << "," << c.y;
    }
}

// Edge 0 draws once. Edge 2 draws nine times at offsets of ±2 in the listed order, x from +2 down;
// edge 13 draws three times, offset by 3. Each draw rewrites its whole 3 x 3 area, so the expected
// picture is built by writing the same cells in the same order.
TEST_F(GlyphDrawingTest, OutlinesDrawNineTimesAndShadowsThreeInTheirOrder) {
    // Cells of 3 x 3 replace the layer: only the ink pixel of the last draw over a place survives.
    const std::pair<int64_t, std::vector<std::pair<int, int>>> cases[] = {
        {0, {{0, 0}}},
        {2, {{2, -2}, {2, 0}, {2, 2}, {0, -2}, {0, 0}, {0, 2}, {-2, -2}, {-2, 0}, {-2, 2}}},
        {13, {{3, 0}, {0, 3}, {3, 3}}},
    };
    for (const auto& [edge, offsets] : cases) {
        Picture pic(12, 12);
        Picture expected(12, 12);
        for (auto [dx, dy] : offsets)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                    expected.At(5 + dx + x, 5 + dy + y) = (x == 0 && y == 0) ? 0xFF112233u : 0x00112233u;
        Draw(pic, 'A' + 16, Params(3, 3), 5, 5, edge);
        EXPECT_EQ(pic.pixels, expected.pixels) << "edge " << edge;
    }
}

// A zero size or height returns an advance of 0 and writes nothing; a 1 x 1 cell advances 1 and
// draws its single pixel.
TEST_F(GlyphDrawingTest, ZeroSizeOrHeightDrawsNothingAndAdvancesZero) {
    for (auto [size, height] : {std::pair{0, 5}, std::pair{5, 0}}) {
        Picture pic(8, 8);
        EXPECT_EQ(Draw(pic, '#', Params(size, height), 0, 0), 0);
        EXPECT_TRUE(pic.Written().empty());
    }
    Picture pic(8, 8);
    EXPECT_EQ(Draw(pic, '#', Params(1, 1), 0, 0), 1) << "a one-pixel cell divides nothing by zero";
    EXPECT_EQ(pic.At(0, 0), 0xFF112233u);
}

// Smoothed measuring works in quarters of the cell: ink column 40 gives a width of 40 / 4 + 4 =
// 14, and the height from the ink row is capped at the requested height. A last argument of 0
// measures one-bit at scale 1. With no ink the width is the margin of 4 alone.
TEST_F(GlyphDrawingTest, AdvanceAndHeightByPitchClass) {
    // Size 16: the cell is 128 pixels; one ink pixel at column 40, row 8.
    g_InkRow = 8;
    g_InkCol = 40;
    EXPECT_EQ(g_GlyphCellSizes[16], 128);
    GlyphMeasure m = RenderGlyph(Char('m'), 16, 16, 0, 1);
    EXPECT_EQ(m.width, 40 / 4 + 4);
    EXPECT_EQ(m.height, 16) << "(128 - 8) / 4 + 4 is capped by the height";
    g_InkCol = 9;
    g_InkRow = 120;
    m = RenderGlyph(Char('m'), 16, 32, 0, 0);
    EXPECT_EQ(m.width, 9 + 4) << "one-bit glyphs are measured at their own scale";
    EXPECT_EQ(m.height, 8 + 4);
    EXPECT_EQ(RenderGlyph(Char(' '), 16, 16, 0, 1).width, 4) << "no ink";

    g_InkRow = 0;
    // A fixed-pitch face (last field 0) gives single-byte characters half the size and double-byte
    // ones the full size, whatever the ink, and the requested height.
    InitFontListWith({{"Fixed", 0, 0}, {"Other", 0, 255}}, 0);
    GlyphChar wide;
    wide.bytes[0] = 0x82;
    wide.bytes[1] = 0xA0;
    wide.length = 2;
    EXPECT_EQ(RenderGlyph(Char('m'), 16, 20, 0, 1).width, 8);
    EXPECT_EQ(RenderGlyph(Char('m'), 16, 20, 0, 1).height, 20);
    EXPECT_EQ(RenderGlyph(wide, 16, 20, 0, 1).width, 16);
    // RenderGlyph takes the face from the current slot, so selecting slot 2 and pointing it at
    // "Other" changes the width; the slot goes back to 0 afterwards.
    SelectFontSlot(2);
    g_TextStyles[2].fontIndex = 1;
    EXPECT_EQ(RenderGlyph(Char('m'), 16, 20, 0, 1).width, 4);
    EXPECT_EQ(RenderGlyph(Char('m'), 3, 2, 0, 1).width, 3);
    EXPECT_EQ(RenderGlyph(Char('m'), 3, 2, 0, 1).height, 2);
    SelectFontSlot(0);

    InitFontListWith({}, 0);
    m = RenderGlyph(Char('m'), 16, 16, 0, 1);
    EXPECT_EQ(m.width, 0) << "an empty font list measures nothing";
    EXPECT_EQ(m.height, 0);
}

// Slot 0, set to 4 x 4, draws the text from x = 1. Every character here has ink only in column 0
// or none at all, so each advances 4 and the end is 1 + 3 * 4 = 13. A trailing lead byte with no
// trail byte is dropped, never passed to the rasterizer.
TEST_F(GlyphDrawingTest, StringsWalkCharactersAndStopAtALoneLeadByte) {
    Picture pic(64, 8);
    g_TextStyles[0].size = 4;
    g_TextStyles[0].height = 4;
    // 'A' (no ink: advance 4), the pair 0x82 0xA0, then a lead byte without its trail byte.
    const int64_t end = DrawTextIntoPicture(pic.Target(), std::string_view("A\x82\xA0" "B\x82", 5), 1, 0, 0);
    EXPECT_EQ(g_Rasterized, (std::vector<std::string>{"A", "\x82\xA0", "B"}));
    EXPECT_EQ(end, 1 + 4 + 4 + 4);
    g_Rasterized.clear();
    // The view's length of 3 takes in 'D', so the stop comes from the NUL itself, not from the end
    // of the view.
    DrawTextIntoPicture(pic.Target(), std::string_view("C\0D", 3), 1, 0, 0);
    EXPECT_EQ(g_Rasterized, (std::vector<std::string>{"C"})) << "the terminator ends the text";
}

// Drawing the same parameters at another position reuses the cell. A change of height, size, bold
// or render mode renders again: six draws, five rasterizations and five entries.
// FreeTextStyleObjects empties the cache.
TEST_F(GlyphDrawingTest, RenderedCellsAreCachedByFaceSizeWeightAndBytes) {
    Picture pic(64, 64);
    Draw(pic, 'A' + 3, Params(8, 8), 0, 0);
    Draw(pic, 'A' + 3, Params(8, 8), 10, 0);
    EXPECT_EQ(g_Rasterized.size(), 1u);
    Draw(pic, 'A' + 3, Params(8, 16), 20, 0);
    EXPECT_EQ(g_Rasterized.size(), 2u) << "the ink grid of another height is kept apart";
    Draw(pic, 'A' + 3, Params(9, 9), 30, 0);
    GlyphDrawParams bold = Params(8, 8);
    bold.bold = 1;
    Draw(pic, 'A' + 3, bold, 40, 0);
    GlyphDrawParams oneBit = Params(8, 8);
    oneBit.renderMode = 0;
    Draw(pic, 'A' + 3, oneBit, 50, 0);
    EXPECT_EQ(g_Rasterized.size(), 5u);
    EXPECT_EQ(GlyphCacheCount(), 5u);
    EXPECT_LE(GlyphCacheBytes(), kGlyphCacheBudgetBytes);
    FreeTextStyleObjects();
    EXPECT_EQ(GlyphCacheCount(), 0u);
}

// Both cells are '#'. Two rasterizations and 1 + 16 separate pixels, the 1 x 1 cell at (0, 0) and
// the 4 x 4 one at (2, 2), show that neither draw took the other's cell.
TEST_F(GlyphDrawingTest, SizesThatShareACellAndAFontHeightKeepTheirOwnCells) {
    // Smoothed size 1 and one-bit size 4 both render at font height 4 into a 64-pixel cell.
    Picture pic(8, 8);
    Draw(pic, '#', Params(1, 1), 0, 0);
    GlyphDrawParams oneBit = Params(4, 4);
    oneBit.renderMode = 0;
    Draw(pic, '#', oneBit, 2, 2);
    EXPECT_EQ(g_Rasterized.size(), 2u);
    EXPECT_EQ(pic.Written().size(), 1u + 16u);
}

// Each entry costs 1088 * 1088 / 8 + 65536 = 213504 bytes. After 80 distinct two-byte characters,
// the count kept equals the number of whole entries the budget holds.
TEST_F(GlyphDrawingTest, TheCacheStaysWithinItsBudget) {
    // 256-pixel smoothed cells take 1088 x 1088 / 8 bytes of bits and 256 x 256 of ink grid each.
    Picture pic(1, 1);
    for (int c = 0; c < 80; ++c) {
        GlyphChar ch;
        ch.bytes[0] = 0x82;
        ch.bytes[1] = static_cast<uint8_t>(0x40 + c);
        ch.length = 2;
        RenderGlyph(ch, 256, 256, 0, 1);
    }
    EXPECT_LE(GlyphCacheBytes(), kGlyphCacheBudgetBytes);
    EXPECT_EQ(GlyphCacheCount(), kGlyphCacheBudgetBytes / (1088 * 1088 / 8 + 256 * 256));
}

// Adds the object trees and 64 x 64 root layers on top of the drawing setup; TearDown destroys the
// trees before the base class resets fonts and rasterizer.
class GlyphLayerTest : public GlyphDrawingTest {
protected:
    void SetUp() override {
        GlyphDrawingTest::SetUp();
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(64, 64), 0);
    }
    void TearDown() override {
        DestroyObjectTrees();
        GlyphDrawingTest::TearDown();
    }
};

// DrawTextIntoLayer returns -1 for a null node or a layer without pixels and 0 otherwise, even
// when the text falls outside the layer. end gets the x after the last advance: 20 + 4 = 24, and
// -5 + 4 = -1. 'A' + 16 at (2, 1) puts its one opaque pixel at row 1, column 2 of the 16-wide
// layer.
TEST_F(GlyphLayerTest, TextIsDrawnIntoALayerWithPixelsOnly) {
    ObjectNode* w0 = FindNode(g_LayerTree.root, "W0", kFindGroup);
    ObjectNode* bare = CreateChildNode(w0, "bare", false, 1);
    ASSERT_NE(CreateCgLayer(bare), nullptr);
    EXPECT_EQ(DrawTextIntoLayer(bare, "A", 0, 0, 0), -1) << "a layer without pixels is refused";
    EXPECT_EQ(DrawTextIntoLayer(nullptr, "A", 0, 0, 0), -1);

    ObjectNode* node = CreateChildNode(w0, "text", false, 2);
    CgLayer* layer = CreateCgLayer(node);
    ASSERT_NE(layer, nullptr);
    ReplaceCgPixels(layer, AllocPictureBlock(16, 8), 16, 8);
    g_TextStyles[0].size = 4;
    g_TextStyles[0].height = 4;
    g_TextStyles[0].colour = 0x0000FF;
    int64_t end = 0;
    EXPECT_EQ(DrawTextIntoLayer(node, "Q", 20, 0, 0, &end), 0);
    EXPECT_EQ(end, 24) << "a cell past the edge still advances";
    EXPECT_EQ(layer->hasAlpha, 1) << "the layer is marked as having alpha even so";
    EXPECT_EQ(DrawTextIntoLayer(node, std::string(1, 'A' + 16), -5, 1, 0, &end), 0);
    EXPECT_EQ(end, -1) << "an end left of the layer is no failure";
    EXPECT_EQ(DrawTextIntoLayer(node, std::string(1, 'A' + 16), 2, 1, 0, &end), 0);
    EXPECT_EQ(end, 6);
    EXPECT_EQ(layer->pixels()[1 * 16 + 2], 0xFF0000FFu);
}

}  // namespace
