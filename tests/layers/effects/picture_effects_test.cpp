// Pixel filters, scaling and rotation on pictures made in the test. Expected pixels come from the
// formulas worked out here, not from the code under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/threads/worker_pool.h"
#include "layers/cg_layer.h"
#include "layers/effects/effect_result.h"
#include "layers/effects/picture_rotation.h"
#include "layers/effects/picture_scaling.h"
#include "layers/effects/pixel_filters.h"
#include "layers/layer_tree.h"
#include "platform/dialogs/message_box.h"

namespace {

using PixelFn = std::function<uint32_t(int x, int y)>;

// Packs four channels into 0xAARRGGBB, masking each to 8 bits so that an out-of-range value wraps
// instead of spilling into its neighbour. For example, Pattern's green 255 - 7 * 20 - 5 * 40 = -85
// becomes 171, and its alpha 40 + 7 * 50 + 5 * 3 = 405 becomes 149.
uint32_t Argb(int a, int r, int g, int b) {
    return uint32_t(a & 0xFF) << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
}
// A shift alone is enough for alpha because the top byte of a uint32_t has nothing above it.
int A(uint32_t p) { return p >> 24; }
int R(uint32_t p) { return (p >> 16) & 0xFF; }
int G(uint32_t p) { return (p >> 8) & 0xFF; }
int B(uint32_t p) { return p & 0xFF; }

// Gives nearly every pixel of a small picture its own value, so a misplaced pixel shows up in a
// test. For example, Pattern(1, 2) = Argb(96, 74, 155, 35), and Pattern(0, 0) = Argb(40, 0, 255,
// 17).
uint32_t Pattern(int x, int y) { return Argb(40 + x * 50 + y * 3, x * 60 + y * 7, 255 - x * 20 - y * 40, 17 + x * y * 9); }

// Every test starts from fresh object trees and a 640 x 480 root. TearDown then checks that
// destroying the trees leaves no live CgLayer, and this covers the pictures that a test never
// releases itself.
class PictureEffectsTest : public ::testing::Test {
protected:
    // Error reports, headless message requests and the quit flag are cleared here, so that tests
    // which inspect codes, message texts or g_QuitFlag see only what they caused.
    void SetUp() override {
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        g_QuitFlag.store(0);
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
    }
    void TearDown() override {
        StopWorkerThreads();
        DestroyObjectTrees();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        ClearHeadlessMessageBoxRequests();
        ResetErrorReporting();
        g_QuitFlag.store(0);
    }

    // Adds a node named "W0/" + name under the root and gives it a CgLayer. It fills a w x h block
    // row by row with pixel(x, y), hands the block to the layer, and sets hasAlpha last (0 by
    // default).
    static ObjectNode* Make(const std::string& name, int w, int h, const PixelFn& pixel, uint8_t hasAlpha = 0) {
        ObjectNode* node = CreateChildNode(g_LayerTree.root, "W0/" + name, false, 1);
        CgLayer* l = CreateCgLayer(node);
        PixelBlock block = AllocPictureBlock(w, h);
        // The block is read as 32-bit pixels in rows of w, so pixel (x, y) sits at y * w + x.
        auto* p = reinterpret_cast<uint32_t*>(block.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p[y * w + x] = pixel(x, y);
        ReplaceCgPixels(l, std::move(block), w, h);
        l->hasAlpha = hasAlpha;
        return node;
    }
    // Uses the layer's current width as the row stride, so it stays correct after an effect
    // resizes the picture.
    static uint32_t At(const ObjectNode* n, int x, int y) {
        const CgLayer* l = NodeLayer(n);
        return l->pixels()[y * l->width + x];
    }
    static std::vector<uint32_t> Pixels(const ObjectNode* n) {
        const CgLayer* l = NodeLayer(n);
        // The size is widened to 64 bits before width and height are multiplied.
        return std::vector<uint32_t>(l->pixels(), l->pixels() + int64_t{l->width} * l->height);
    }
    // The size is asserted first, so the loop never reads past the picture. The first differing
    // pixel stops the check and reports its coordinates.
    static void ExpectPicture(const ObjectNode* n, int w, int h, const PixelFn& expected, const std::string& what) {
        const CgLayer* l = NodeLayer(n);
        ASSERT_EQ(l->width, w) << what;
        ASSERT_EQ(l->height, h) << what;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(At(n, x, y), expected(x, y)) << what << " at " << x << "," << y;
    }
    // Keeps only the codes of the error reports, in the order they were reported.
    static std::vector<ErrorCode> Codes() {
        std::vector<ErrorCode> codes;
        for (const auto& r : GetErrorReports()) codes.push_back(r.code);
        return codes;
    }
};

// ---- per-pixel filters ------------------------------------------------------------------------

TEST_F(PictureEffectsTest, PerPixelFiltersFollowTheirFormulas) {
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    struct Case {
        const char* what;
        int32_t code, value;
        PixelFn expected;  // from the source pixel at the same place
    };
    // Each case filters a fresh 4 x 3 Pattern over the inclusive rectangle (0,0)-(3,2), which is
    // the whole picture. For brightness the expected shift is value - 128, so 128 leaves the
    // picture unchanged, 0 subtracts 128 and 256 adds 128.
    const std::vector<Case> cases = {
        {"brightness 128", kFilterBrightness, 128, [](int x, int y) { return Pattern(x, y); }},
        {"brightness 0", kFilterBrightness, 0,
         [&](int x, int y) {
             const uint32_t p = Pattern(x, y);
             // Alpha is untouched and the colours clamp at 0. For example, Pattern(0, 0) becomes
             // Argb(40, 0, 127, 0).
             return Argb(A(p), clamp(R(p) - 128), clamp(G(p) - 128), clamp(B(p) - 128));
         }},
        {"brightness 256", kFilterBrightness, 256,
         [&](int x, int y) {
             const uint32_t p = Pattern(x, y);
             return Argb(A(p), clamp(R(p) + 128), clamp(G(p) + 128), clamp(B(p) + 128));
         }},
        {"negate", kFilterNegate, 0,
         [](int x, int y) {
             const uint32_t p = Pattern(x, y);
             return Argb(A(p), 255 - R(p), 255 - G(p), 255 - B(p));
         }},
        {"sepia", kFilterSepia, 0,
         [&](int x, int y) {
             const uint32_t p = Pattern(x, y);
             // The weighted channel sum is scaled by 1024, and each channel adds its own offset
             // before dividing by 1048576 (2^20). The division truncates toward zero, and the
             // result is then clamped. For example, Pattern(0, 0) gives t = 155244 * 1024, which
             // leads to Argb(40, 169, 151, 107).
             const int64_t t = (117 * B(p) + 601 * G(p) + 306 * R(p)) * int64_t{1024};
             auto ch = [&](int64_t k) { return clamp(static_cast<int>((t + k) / 1048576)); };
             return Argb(A(p), ch(18748416), ch(-287585), ch(-46347025));
         }},
        {"threshold 100", kFilterThreshold, 100,
         [](int x, int y) {
             const uint32_t p = Pattern(x, y);
             // The sum of the three channels is compared with 300. For example, Pattern(0, 0) sums
             // to 272 and turns black.
             const int c = R(p) + G(p) + B(p) >= 300 ? 255 : 0;
             return Argb(A(p), c, c, c);
         }},
        {"mirror", kFilterMirror, 0, [](int x, int y) { return Pattern(3 - x, y); }},
        {"flip", kFilterFlip, 0, [](int x, int y) { return Pattern(x, 2 - y); }},
        {"tone neutral", kFilterTone, 0x808080, [](int x, int y) { return Pattern(x, y); }},
        {"saturation 0", kFilterSaturation, 0,
         [](int x, int y) {
             // With a factor of 128 the step ((g - v) * 128) >> 7 is exactly g - v, so every
             // channel becomes the truncated mean. For example, Pattern(0, 0) gives (0 + 255 + 17)
             // / 3 = 90.
             const uint32_t p = Pattern(x, y);
             const int g = (R(p) + G(p) + B(p)) / 3;
             auto toward = [&](int v) { return v + (((g - v) * 128) >> 7); };
             return Argb(A(p), toward(R(p)), toward(G(p)), toward(B(p)));
         }},
        {"swirl 0", kFilterSwirl, 0, [](int x, int y) { return Pattern(x, y); }},
        {"wave amplitude 0", kFilterWaveBoth, 0, [](int x, int y) { return Pattern(x, y); }},
        {"scatter 1", kFilterScatter, 1, [](int x, int y) { return Pattern(x, y); }},
    };
    // The picture is released after each case, so the name "p" can be reused by the next case.
    for (const Case& c : cases) {
        ObjectNode* n = Make("p", 4, 3, Pattern);
        ASSERT_EQ(ApplyCgFilter(c.code, n, nullptr, 0, 0, 3, 2, c.value, 0, false, 0), 0) << c.what;
        ExpectPicture(n, 4, 3, c.expected, c.what);
        ReleaseLayerNode(n);
    }
    EXPECT_TRUE(GetErrorReports().empty());
}

// The swirl's angle at the extremes of the value: every result pixel is still one of the source's.
TEST_F(PictureEffectsTest, SwirlAtTheValueLimitsTakesSourcePixels) {
    // These extreme values can't be traced by hand here. The test therefore only checks that the
    // size holds at 5 x 4 = 20 pixels and that each result pixel matches some source pixel.
    for (int32_t value : {INT32_MIN, INT32_MAX, INT32_MIN + 1}) {
        ObjectNode* n = Make("s", 5, 4, Pattern);
        ASSERT_EQ(ApplyCgFilter(kFilterSwirl, n, nullptr, 0, 0, 4, 3, value, 0, false, 0), 0);
        const std::vector<uint32_t> got = Pixels(n);
        ASSERT_EQ(got.size(), 20u);
        for (uint32_t px : got) {
            bool found = false;
            for (int y = 0; y < 4 && !found; ++y)
                for (int x = 0; x < 5 && !found; ++x) found = Pattern(x, y) == px;
            EXPECT_TRUE(found) << "value " << value;
        }
        ReleaseLayerNode(n);
    }
    EXPECT_TRUE(GetErrorReports().empty());
}

// A filter without an output on part of the picture leaves the layer with the rectangle; with an
// output the source keeps its picture and the output takes the result and the source's flag. The
// tone reads the rectangle's own pixels.
TEST_F(PictureEffectsTest, RectangleResultsReplaceTheSourceOrFillTheOutput) {
    ObjectNode* n = Make("p", 6, 5, Pattern);
    // The inclusive rectangle (1,2)-(3,4) yields a 3 x 3 picture read from the source with an
    // offset of (1, 2).
    ASSERT_EQ(ApplyCgFilter(kFilterNegate, n, nullptr, 1, 2, 3, 4, 0, 0, false, 0), 0);
    ExpectPicture(n, 3, 3, [](int x, int y) {
        const uint32_t p = Pattern(x + 1, y + 2);
        return Argb(A(p), 255 - R(p), 255 - G(p), 255 - B(p));
    }, "negated part");

    // The source is made with hasAlpha 1 and the 2 x 2 output with 0, so the later check shows
    // that the output's flag came from the source.
    ObjectNode* src = Make("s", 6, 5, Pattern, 1);
    ObjectNode* out = Make("o", 2, 2, [](int, int) { return 0u; });
    ASSERT_EQ(ApplyCgFilter(kFilterTone, src, out, 2, 1, 4, 3, 0xFF8080, 0, true, 0), 0);
    ExpectPicture(src, 6, 5, Pattern, "source kept");
    ExpectPicture(out, 3, 3, [](int x, int y) {
        const uint32_t p = Pattern(x + 2, y + 1);
        // With red 0xFF the red channel moves toward 255 by 127/128 of the gap, while 0x80 leaves
        // green and blue alone. For example, Pattern(2, 1) has red 127, so 127 + 127 * 128 / 128 =
        // 254.
        return Argb(A(p), R(p) + 127 * (255 - R(p)) / 128, G(p), B(p));
    }, "toned part");
    EXPECT_EQ(NodeLayer(out)->hasAlpha, 1);
}

// ---- blurs ------------------------------------------------------------------------------------

// One row 10, 20, 60, 30 with radius 1: windows shrink at the ends and the means truncate.
TEST_F(PictureEffectsTest, BoxBlurMeansShrinkAtTheEdges) {
    const int row[4] = {10, 20, 60, 30};
    // The expected values are 15, 30, 36 (110 / 3 truncated) and 45. The alpha of each pixel, 200
    // + x, passes through unblurred.
    const int want[4] = {(10 + 20) / 2, (10 + 20 + 60) / 3, (20 + 60 + 30) / 3, (60 + 30) / 2};
    for (int32_t radius : {1, 0, -5}) {  // 0 and below act as 1
        ObjectNode* n = Make("b", 4, 1, [&](int x, int) { return Argb(200 + x, row[x], row[x], row[x]); });
        ASSERT_EQ(ApplyCgFilter(kFilterBoxBlurHorizontal, n, nullptr, 0, 0, 3, 0, radius, 0, false, 0), 0);
        ExpectPicture(n, 4, 1, [&](int x, int) { return Argb(200 + x, want[x], want[x], want[x]); }, "row");
        ReleaseLayerNode(n);
    }
}

// A large radius costs no more than a small one, and a flat picture stays flat under every blur; the
// weighted blur of a line much shorter than its bell falls back to the plain mean.
TEST_F(PictureEffectsTest, BlursKeepAFlatPictureFlat) {
    // Any mean of identical values equals those values, so equality is exact with no slack. The
    // loops cover 4 filters x 3 radii x 2 alpha flags. A radius of 256 is far larger than the 7 x
    // 3 picture.
    const uint32_t flat = Argb(180, 90, 45, 200);
    for (int32_t code : {kFilterBlur, kFilterBoxBlurHorizontal, kFilterBoxBlurVertical, kFilterBoxBlur2D})
        for (int32_t radius : {1, 16, 256})
            for (uint8_t alpha : {0, 1}) {
                ObjectNode* n = Make("f", 7, 3, [&](int, int) { return flat; }, alpha);
                ASSERT_EQ(ApplyCgFilter(code, n, nullptr, 0, 0, 6, 2, radius, 0, false, 0), 0);
                ExpectPicture(n, 7, 3, [&](int, int) { return flat; },
                              "code " + std::to_string(code) + " radius " + std::to_string(radius));
                ReleaseLayerNode(n);
            }
    // Shadows: the colour given and the blurred alpha; without alpha the black shadow is code 5's.
    ObjectNode* s = Make("s", 5, 5, [&](int, int) { return flat; }, 1);
    // The colour 0x123456 replaces RGB, and the blurred flat alpha stays at 180.
    ASSERT_EQ(ApplyCgFilter(kFilterColouredShadow, s, nullptr, 0, 0, 4, 4, 2, 0x123456, false, 0), 0);
    ExpectPicture(s, 5, 5, [](int, int) { return Argb(180, 0x12, 0x34, 0x56); }, "coloured shadow");
    // Two identical Pattern pictures are used, one for each filter, so that the whole results can
    // be compared directly.
    ObjectNode* p = Make("p", 5, 4, Pattern);
    ObjectNode* q = Make("q", 5, 4, Pattern);
    ASSERT_EQ(ApplyCgFilter(kFilterBlackShadow, p, nullptr, 0, 0, 4, 3, 3, 0, false, 0), 0);
    ASSERT_EQ(ApplyCgFilter(kFilterBoxBlur2D, q, nullptr, 0, 0, 4, 3, 3, 0, false, 0), 0);
    EXPECT_EQ(Pixels(p), Pixels(q));
}

// ---- scatter, mosaic, waves, fills and the alpha ramp --------------------------------------------

TEST_F(PictureEffectsTest, ScatterRepeatsForASeedAndKeepsEachBlocksColoursAndAlpha) {
    auto run = [&](uint32_t seed) {
        // The seed is set before each run, so runs with the same seed must produce the same
        // pixels, and a different seed must produce different ones.
        SeedEffectRandom(seed);
        ObjectNode* n = Make("s", 8, 6, Pattern);
        EXPECT_EQ(ApplyCgFilter(kFilterScatter, n, nullptr, 0, 0, 7, 5, 6, 0, false, 0), 0);
        std::vector<uint32_t> px = Pixels(n);
        ReleaseLayerNode(n);
        return px;
    };
    const std::vector<uint32_t> first = run(77), again = run(77), other = run(78);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    std::vector<uint32_t> got, want;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(A(first[y * 8 + x]), A(Pattern(x, y))) << x << "," << y;  // alpha never moves
            // Only RGB is compared. Equal sorted lists mean that the scatter permutes colours and
            // creates none.
            got.push_back(first[y * 8 + x] & 0xFFFFFF);
            want.push_back(Pattern(x, y) & 0xFFFFFF);
        }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);  // colours are only moved around
}

TEST_F(PictureEffectsTest, MosaicCellsAreAnchoredAtTheMiddle) {
    // 5 x 1 with cells of 2: the grid starts at column 2 mod 2 = 0 -> cells [0,2) [2,4) [4,5).
    const int v[5] = {10, 20, 100, 50, 7};
    ObjectNode* n = Make("m", 5, 1, [&](int x, int) { return Argb(x, v[x], v[x], v[x]); });
    ASSERT_EQ(ApplyCgFilter(kFilterMosaic, n, nullptr, 0, 0, 4, 0, 2, 0, false, 0), 0);
    // The cells average (10 + 20) / 2 = 15 and (100 + 50) / 2 = 75, and the lone 7 stays. Alpha
    // stays x at each pixel, so only the colours are averaged.
    const int want[5] = {15, 15, 75, 75, 7};
    ExpectPicture(n, 5, 1, [&](int x, int) { return Argb(x, want[x], want[x], want[x]); }, "cells of 2");
    // A cell larger than the picture splits it at column 5 / 2 = 2: [0,2) and [2,5).
    ObjectNode* m = Make("m2", 5, 1, [&](int x, int) { return Argb(x, v[x], v[x], v[x]); });
    ASSERT_EQ(ApplyCgFilter(kFilterMosaic, m, nullptr, 0, 0, 4, 0, 100, 0, false, 0), 0);
    // (100 + 50 + 7) / 3 = 52, truncated from 52.33.
    const int split[5] = {15, 15, 52, 52, 52};
    ExpectPicture(m, 5, 1, [&](int x, int) { return Argb(x, split[x], split[x], split[x]); }, "large cell");
}

TEST_F(PictureEffectsTest, WavesStayInsideThePicture) {
    // A one-column rectangle at column 0 with a wide wave: the column clamps to 0, never -1.
    ObjectNode* n = Make("w", 3, 40, Pattern);
    // The inclusive rectangle (0,0)-(0,39) leaves a picture of 1 x 40. Each of its pixels must
    // come from column 0 of the source.
    ASSERT_EQ(ApplyCgFilter(kFilterWaveBoth, n, nullptr, 0, 0, 0, 39, 100, 45, false, 0), 0);
    const CgLayer* l = NodeLayer(n);
    ASSERT_EQ(l->width, 1);
    for (int y = 0; y < 40; ++y) {
        const uint32_t p = At(n, 0, y);
        bool found = false;
        for (int yy = 0; yy < 40 && !found; ++yy) found = p == Pattern(0, yy);
        EXPECT_TRUE(found) << y;
    }
}

TEST_F(PictureEffectsTest, FillsSetTheAlphaFlagByWhatTheyCover) {
    struct Case {
        int32_t type;
        uint32_t value;
        bool whole;
        // Each case fills a 4 x 4 source that was made with hasAlpha 1. A whole fill covers
        // columns 0 to 3. Otherwise only columns 0 and 1 are filled, which leaves (3, 2) outside
        // the fill.
        int flag;  // -1: the source's flag stays
    } cases[] = {
        {kFillColourAndAlpha, 0xFF112233u, true, 0}, {kFillColourAndAlpha, 0xFF112233u, false, 1},
        {kFillColourAndAlpha, 0x80112233u, true, 1}, {kFillAlpha, 255, true, 0},
        {kFillAlpha, 255, false, 1},                 {kFillOpaqueColour, 0x00445566u, false, -1},
    };
    for (const Case& c : cases) {
        ObjectNode* n = Make("f", 4, 4, Pattern, 1);
        const int64_t x2 = c.whole ? 3 : 1;
        ASSERT_EQ(ApplyCgFilter(kFilterFill, n, nullptr, 0, 0, x2, 3, static_cast<int32_t>(c.value), 0, false, c.type), 0);
        // A flag of -1 resolves to the source's 1. In the other cases, a fill that covers
        // everything with full alpha clears the flag, while a partial fill or alpha 0x80 sets it.
        EXPECT_EQ(NodeLayer(n)->hasAlpha, c.flag < 0 ? 1 : c.flag) << c.type << " " << c.whole;
        const uint32_t inside = At(n, 0, 0);
        auto want = [&](int x, int y) {
            // The opaque-colour fill forces alpha 0xFF over the 0x00 it is given. The
            // colour-and-alpha fill writes the value as it stands. The alpha fill keeps the
            // source's RGB and puts the value in the top byte.
            return c.type == kFillOpaqueColour     ? 0xFF445566u
                   : c.type == kFillColourAndAlpha ? c.value
                                                   : (Pattern(x, y) & 0xFFFFFF) | c.value << 24;
        };
        EXPECT_EQ(inside, want(0, 0)) << c.type;
        EXPECT_EQ(At(n, 3, 2), c.whole ? want(3, 2) : Pattern(3, 2)) << c.type;
        ReleaseLayerNode(n);
    }
}

TEST_F(PictureEffectsTest, AlphaRampFadesBetweenItsColumns) {
    auto alphaRow = [&](int32_t a, int32_t b) {
        // Each row starts fully opaque, so the alpha that comes out is the ramp's own. The flag
        // must be 1 after every call.
        ObjectNode* n = Make("r", 6, 1, [](int, int) { return Argb(255, 1, 2, 3); });
        EXPECT_EQ(ApplyCgFilter(kFilterFadeAlpha, n, nullptr, 0, 0, 5, 0, a, b, false, 0), 0);
        EXPECT_EQ(NodeLayer(n)->hasAlpha, 1);
        std::vector<int> out;
        for (int x = 0; x < 6; ++x) out.push_back(A(At(n, x, 0)));
        ReleaseLayerNode(n);
        return out;
    };
    // value 1 < value2 4: f = (i - 1) x 255 / 3, A = 255 x (255 - f) / 255.
    EXPECT_EQ(alphaRow(1, 4), (std::vector<int>{255, 255, 170, 85, 0, 0}));
    // Swapping the two columns reverses the fade.
    EXPECT_EQ(alphaRow(4, 1), (std::vector<int>{0, 0, 85, 170, 255, 255}));
    // Equal columns give a hard edge. Columns 0 to 2 stay opaque, and from column 3 onward they
    // are clear.
    EXPECT_EQ(alphaRow(2, 2), (std::vector<int>{255, 255, 255, 0, 0, 0}));
    // When both columns are left of the picture, every column is past the fade: all clear when
    // value < value2, and all opaque when the order is reversed.
    EXPECT_EQ(alphaRow(-5, -2), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(alphaRow(-2, -5), (std::vector<int>{255, 255, 255, 255, 255, 255}));
}

// ---- scaling ----------------------------------------------------------------------------------

TEST_F(PictureEffectsTest, EveryScalingMethodKeepsAFlatPictureFlat) {
    const uint32_t flat = Argb(255, 12, 200, 99);
    for (int32_t method : {kScaleNearest, kScaleBilinear, kScaleBicubic, kScaleBilinearThreaded, kScaleLanczos2})
        for (auto [w, h] : {std::pair{13, 9}, std::pair{4, 3}, std::pair{1, 1}}) {
            ObjectNode* n = Make("s", 8, 6, [&](int, int) { return flat; });
            // Source corners and target sizes are in hundredths of a pixel. Here 700, 500 is pixel
            // (7, 5) of the 8 x 6 source, and w * 100 asks for w pixels. The loops give 5 methods
            // x 3 sizes.
            ASSERT_EQ(ScaleCg(n, nullptr, 0, 0, 700, 500, w * 100, h * 100, false, method), 0);
            // The vector bilinear sampler may land one below (its rows combine by high halves).
            const int slack = method == kScaleBilinear ? 1 : 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t p = At(n, x, y);
                    // Alpha, red, green and blue are each compared on their own, within the
                    // method's slack.
                    for (int shift : {0, 8, 16, 24})
                        ASSERT_LE(std::abs(int((p >> shift) & 0xFF) - int((flat >> shift) & 0xFF)), slack)
                            << "method " << method << " " << w << "x" << h << " at " << x << "," << y;
                }
            ReleaseLayerNode(n);
        }
}

TEST_F(PictureEffectsTest, SupersampledScalingIsTheSameOnAnyNumberOfWorkers) {
    std::vector<uint32_t> first;
    for (int workers : {1, 2, 4}) {
        // The pool is restarted with 1, 2 and then 4 workers. Every result must equal the first
        // one.
        StopWorkerThreads();
        ASSERT_EQ(StartWorkerThreads(workers), 0);
        ObjectNode* n = Make("s", 300, 200, Pattern);
        // Source corners that are not whole pixels (10.5, 17.3) and a 513 x 377 target give uneven
        // work to split among the workers.
        ASSERT_EQ(ScaleCg(n, nullptr, 1050, 1730, 28900, 19950, 51300, 37700, false, kScaleBilinearThreaded), 0);
        const std::vector<uint32_t> px = Pixels(n);
        if (first.empty()) first = px;
        EXPECT_EQ(px, first) << workers << " workers";
        ReleaseLayerNode(n);
    }
}

TEST_F(PictureEffectsTest, LanczosHandlesSinglePixelsAndLargeShrinks) {
    // The cases are: a single pixel enlarged to 3 x 2, 2 x 1 shrunk to one pixel, 3 x 2 to 1 x 5,
    // and an 8192-wide strip shrunk to 2 x 2. A flat picture with alpha 200 must come out exactly.
    for (auto [sw, sh, w, h] : {std::array{1, 1, 3, 2}, std::array{2, 1, 1, 1}, std::array{3, 2, 1, 5},
                                std::array{8192, 2, 2, 2}}) {
        const uint32_t flat = Argb(200, 1, 2, 3);
        ObjectNode* n = Make("l", sw, sh, [&](int, int) { return flat; });
        ASSERT_EQ(ScaleCg(n, nullptr, 0, 0, 0, 0, w * 100, h * 100, false, kScaleLanczos2), 0);
        ExpectPicture(n, w, h, [&](int, int) { return flat; }, std::to_string(sw) + " -> " + std::to_string(w));
        ReleaseLayerNode(n);
    }
}

TEST_F(PictureEffectsTest, ScalingReusesOrReplacesTheOutputBlock) {
    ObjectNode* src = Make("s", 10, 10, Pattern);
    ObjectNode* same = Make("o", 5, 4, [](int, int) { return 0u; });
    const uint8_t* before = NodeLayer(same)->pixelBytes();
    // An output already at the target size of 5 x 4 keeps its block.
    ASSERT_EQ(ScaleCg(src, same, 0, 0, 900, 900, 500, 400, true, kScaleNearest), 0);
    EXPECT_EQ(NodeLayer(same)->pixelBytes(), before);
    ObjectNode* keep = Make("k", 8, 8, [](int, int) { return 0u; });
    // With keepBufferWhenSmaller set, a 3 x 2 result stays in the 8 x 8 block. width and
    // allocHeight change to the new size.
    NodeLayer(keep)->keepBufferWhenSmaller = 1;
    before = NodeLayer(keep)->pixelBytes();
    ASSERT_EQ(ScaleCg(src, keep, 0, 0, 900, 900, 300, 200, true, kScaleNearest), 0);
    EXPECT_EQ(NodeLayer(keep)->pixelBytes(), before);
    EXPECT_EQ(NodeLayer(keep)->width, 3);
    EXPECT_EQ(NodeLayer(keep)->allocHeight, 2);
    // Too wide: reported, and the layer keeps its picture.
    ASSERT_EQ(ScaleCg(src, nullptr, 0, 0, 900, 900, 900000, 100, false, kScaleNearest), -1);
    EXPECT_EQ(Codes(), std::vector<ErrorCode>{100010});
    ExpectPicture(src, 10, 10, Pattern, "unchanged");
}

// ---- rotation ---------------------------------------------------------------------------------

TEST_F(PictureEffectsTest, RotationAnglesAndFlags) {
    // Rotates a fresh 9 x 5 Pattern. Bilinear goes through RotateCgSmooth, and every other rotator
    // goes through RotateCg with its enum value. The flag, when asked for, records hasAlpha.
    auto rotated = [&](int64_t angle, Rotator r, uint8_t* flag = nullptr) {
        ObjectNode* n = Make("r", 9, 5, Pattern);
        const int rc = r == Rotator::Bilinear ? RotateCgSmooth(n, nullptr, angle, false)
                                              : RotateCg(n, nullptr, angle, false, static_cast<int32_t>(r));
        EXPECT_EQ(rc, 0);
        if (flag) *flag = NodeLayer(n)->hasAlpha;
        std::vector<uint32_t> px = Pixels(n);
        ReleaseLayerNode(n);
        return px;
    };
    std::vector<uint32_t> original;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) original.push_back(Pattern(x, y));
    for (Rotator r : {Rotator::Nearest, Rotator::NearestSpans, Rotator::Bilinear}) {
        // The flag is primed with 9 to prove that the rotation writes it.
        uint8_t flag = 9;
        EXPECT_EQ(rotated(0, r, &flag), original);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(rotated(360, r), original);
        // Negative angles wrap, so -30 equals 330.
        EXPECT_EQ(rotated(-30, r), rotated(330, r));
        const std::vector<uint32_t> half = rotated(180, r, &flag);
        EXPECT_EQ(flag, 0);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_EQ(half[y * 9 + x], Pattern(8 - x, 4 - y));
        // 90 on 9 x 5: only the middle columns 4 - 2 .. 4 + 2 can be covered; the flag turns on.
        const std::vector<uint32_t> quarter = rotated(90, r, &flag);
        EXPECT_EQ(flag, 1);
        for (int y = 0; y < 5; ++y)
            for (int x : {0, 1, 6, 7, 8}) EXPECT_EQ(quarter[y * 9 + x], 0u) << x << "," << y;
        // The centre stays where it is.
        EXPECT_EQ(quarter[2 * 9 + 4], Pattern(4, 2));
    }
    // At other angles the last column is never drawn, and the span rotator reads only inside.
    for (int64_t angle : {10, 30, 123, 200, 299, 355}) {
        const std::vector<uint32_t> a = rotated(angle, Rotator::Nearest), b = rotated(angle, Rotator::NearestSpans);
        // The nearest and span rotators agree pixel for pixel at these angles.
        EXPECT_EQ(a, b) << angle;
        for (int y = 0; y < 5; ++y) EXPECT_EQ(a[y * 9 + 8], 0u) << angle;
    }
}

TEST_F(PictureEffectsTest, RotationIntoAnOutputOfTheSameSizeWritesItDirectly) {
    ObjectNode* src = Make("s", 6, 4, Pattern);
    ObjectNode* out = Make("o", 6, 4, [](int, int) { return 0x11111111u; });
    const uint8_t* before = NodeLayer(out)->pixelBytes();
    // Rotating into an output of the same size writes into the output's existing block and leaves
    // the source untouched.
    ASSERT_EQ(RotateCg(src, out, 180, true, 11), 0);
    EXPECT_EQ(NodeLayer(out)->pixelBytes(), before);
    ExpectPicture(out, 6, 4, [](int x, int y) { return Pattern(5 - x, 3 - y); }, "turned into the output");
    ExpectPicture(src, 6, 4, Pattern, "source kept");
    ObjectNode* other = Make("x", 2, 2, [](int, int) { return 0u; });
    // With an output of another size, the output takes the source's 6 x 4 size and, at 0 degrees,
    // the source's pixels.
    ASSERT_EQ(RotateCg(src, other, 0, true, 12), 0);
    ExpectPicture(other, 6, 4, Pattern, "other size takes the source's");
}

}  // namespace
