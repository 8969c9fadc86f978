// Layer-to-layer compositing on pictures made in the test: placement and clipping, the opacity
// rules, the cross-fade levels, the keep/clear comparisons, trimming and canvas resizing. Expected
// pixels come from the formulas, with picture values chosen so that each formula is exact.
#include "layers/effects/layer_compositing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "platform/dialogs/message_box.h"

namespace {

using PixelFn = std::function<uint32_t(int x, int y)>;

// "リサイズ後のサイズが不正です。"
const std::string kBadResizeText =
    "\x83\x8a\x83T\x83" "C\x83Y\x8c\xe3\x82\xcc\x83T\x83" "C\x83Y\x82\xaa\x95s\x90\xb3\x82\xc5\x82\xb7\x81" "B";

// Opaque, every byte even (so that half steps and shifts agree in every kernel tier).
uint32_t Even(int x, int y, uint32_t seed) {
    const uint32_t b = (x * 14 + y * 6 + seed) & 0xFE, g = (x * 4 + y * 22 + seed * 3) & 0xFE,
                   r = (x * 30 + y * 2 + seed * 5) & 0xFE;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

class CompositingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        g_QuitFlag.store(0);
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
    }
    void TearDown() override {
        DestroyObjectTrees();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        ClearHeadlessMessageBoxRequests();
        ResetErrorReporting();
        g_QuitFlag.store(0);
    }

    // A leaf under W0 with a w x h picture.
    static ObjectNode* Make(const std::string& name, int w, int h, const PixelFn& pixel, int16_t opacity = 256,
                            uint8_t hasAlpha = 0) {
        ObjectNode* node = CreateChildNode(g_LayerTree.root, "W0/" + name, false, 1);
        CgLayer* l = CreateCgLayer(node);
        PixelBlock block = AllocPictureBlock(w, h);
        auto* p = reinterpret_cast<uint32_t*>(block.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p[y * w + x] = pixel(x, y);
        ReplaceCgPixels(l, std::move(block), w, h);
        l->opacity = opacity;
        l->hasAlpha = hasAlpha;
        return node;
    }
    static uint32_t At(const ObjectNode* n, int x, int y) {
        const CgLayer* l = NodeLayer(n);
        return l->pixels()[y * l->width + x];
    }
    // Every pixel of the layer against the expectation.
    static void ExpectPicture(const ObjectNode* n, int w, int h, const PixelFn& expected) {
        const CgLayer* l = NodeLayer(n);
        ASSERT_EQ(l->width, w);
        ASSERT_EQ(l->height, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(At(n, x, y), expected(x, y)) << "at " << x << "," << y;
    }
};

uint32_t DestPixel(int x, int y) { return Even(x, y, 7); }
// Every byte even, alpha too: what the cross-fade tests read.
uint32_t EvenAlpha(int x, int y, uint32_t seed) { return Even(x, y, seed) & 0xFEFFFFFFu; }
uint32_t SourcePixel(int x, int y) { return Even(x, y, 90); }

// ---- Placement ----

struct ClipCase {
    int64_t x, y;  // where the 3 x 2 source lands on the 5 x 4 destination
};
// Inside, over the far edge, over the near edge, over both (a source larger than the destination is
// the both-edges case of a second test), wholly outside on each side.
const ClipCase kClipCases[] = {{1, 1}, {3, 3}, {-2, -1}, {4, -1}, {-1, 3}, {0, 0}, {5, 0},
                               {0, 4}, {-3, 0}, {0, -2}, {INT64_MIN, 0}, {0, INT64_MAX}};

TEST_F(CompositingTest, OpaqueSourceLandsAtItsPositionClippedOnEveryEdge) {
    for (const ClipCase& c : kClipCases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        ObjectNode* src = Make("s", 3, 2, SourcePixel);
        ObjectNode* dst = Make("d", 5, 4, DestPixel);
        EXPECT_EQ(CompositeCg(src, dst, c.x, c.y), 0);
        ExpectPicture(dst, 5, 4, [&](int x, int y) {
            const __int128 sx = x - __int128(c.x), sy = y - __int128(c.y);
            const bool inside = sx >= 0 && sx < 3 && sy >= 0 && sy < 2;
            return inside ? SourcePixel(int(sx), int(sy)) : DestPixel(x, y);
        });
        EXPECT_EQ(NodeLayer(dst)->hasAlpha, 1);
        ReleaseLayerNode(src);
        ReleaseLayerNode(dst);
    }
}

TEST_F(CompositingTest, SourceLargerThanTheDestinationOverhangsBothEdges) {
    ObjectNode* src = Make("s", 9, 8, SourcePixel);
    ObjectNode* dst = Make("d", 4, 3, DestPixel);
    CompositeCg(src, dst, -2, -3);
    ExpectPicture(dst, 4, 3, [](int x, int y) { return SourcePixel(x + 2, y + 3); });
}

TEST_F(CompositingTest, TransparentSourcePixelsLeaveTheDestination) {
    // Alpha 0 keeps the destination pixel; alpha 255 replaces it, whatever the destination's alpha.
    const auto src = [](int x, int y) { return (x + y) % 2 ? SourcePixel(x, y) : SourcePixel(x, y) & 0x00FFFFFFu; };
    const auto dest = [](int x, int y) { return (DestPixel(x, y) & 0x00FFFFFFu) | uint32_t(x * 60) << 24; };
    ObjectNode* s = Make("s", 4, 4, src);
    ObjectNode* d = Make("d", 4, 4, dest);
    CompositeCg(s, d, 0, 0);
    ExpectPicture(d, 4, 4, [&](int x, int y) { return (x + y) % 2 ? SourcePixel(x, y) : dest(x, y); });
}

// ---- Opacity ----

TEST_F(CompositingTest, ZeroOpacityDrawsNothingButBothOpacitiesStillSetsAlpha) {
    ObjectNode* s = Make("s", 3, 3, SourcePixel, 0);
    ObjectNode* d = Make("d", 3, 3, DestPixel);
    CompositeCg(s, d, 0, 0);
    ExpectPicture(d, 3, 3, DestPixel);
    EXPECT_EQ(NodeLayer(d)->hasAlpha, 0);

    // Source opacity 0 adds no alpha: an opaque destination keeps its pixels, but takes the flag.
    CompositeCgTwoOpacities(s, d, 0, 0);
    ExpectPicture(d, 3, 3, DestPixel);
    EXPECT_EQ(NodeLayer(d)->hasAlpha, 1);
}

TEST_F(CompositingTest, PartialOpacityMovesOpaquePixelsByTheLevel) {
    // Opaque over opaque: each colour byte becomes d + ((s - d) x t >> 8), alpha stays 255.
    for (int16_t t : {1, 64, 128, 255, 300}) {
        SCOPED_TRACE(t);
        ObjectNode* s = Make("s", 5, 2, SourcePixel, t);
        ObjectNode* d = Make("d", 5, 2, DestPixel);
        CompositeCg(s, d, 0, 0);
        const int level = t > 256 ? 256 : t;  // an opacity past 256 draws as 256
        ExpectPicture(d, 5, 2, [&](int x, int y) {
            const uint32_t sp = SourcePixel(x, y), dp = DestPixel(x, y);
            uint32_t out = 0xFF000000u;
            for (int k = 0; k < 24; k += 8) {
                const int sv = int(sp >> k & 0xFF), dv = int(dp >> k & 0xFF);
                out |= uint32_t((dv + (((sv - dv) * level) >> 8)) & 0xFF) << k;
            }
            return out;
        });
        ReleaseLayerNode(s);
        ReleaseLayerNode(d);
    }
}

TEST_F(CompositingTest, BothOpacitiesLetAnOpaqueSourceReplaceAFadedDestination) {
    // A destination faded to opacity 0 counts as transparent: an opaque source replaces it outright.
    ObjectNode* s = Make("s", 3, 2, SourcePixel);
    ObjectNode* d = Make("d", 4, 4, DestPixel, 0);
    CompositeCgTwoOpacities(s, d, 1, 1);
    ExpectPicture(d, 4, 4, [](int x, int y) {
        const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
        return inside ? SourcePixel(x - 1, y - 1) : DestPixel(x, y);
    });
}

TEST_F(CompositingTest, LayerDrawnOntoItselfReadsItsOriginalPixels) {
    ObjectNode* n = Make("n", 6, 5, SourcePixel);
    CompositeCg(n, n, 2, 1);
    ExpectPicture(n, 6, 5, [](int x, int y) {
        return x >= 2 && y >= 1 ? SourcePixel(x - 2, y - 1) : SourcePixel(x, y);
    });
    DiffCg(n, n, -1, 0);
    ExpectPicture(n, 6, 5, [](int x, int y) {
        const uint32_t before = x >= 2 && y >= 1 ? SourcePixel(x - 2, y - 1) : SourcePixel(x, y);
        const uint32_t src = x + 1 >= 2 && y >= 1 ? SourcePixel(x + 1 - 2, y - 1) : SourcePixel(x + 1, y);
        return x == 5 ? before : (before == src ? 0u : src);
    });
}

TEST_F(CompositingTest, LayerWithoutPictureTakesPartInNothing) {
    ObjectNode* s = Make("s", 3, 3, SourcePixel);
    ObjectNode* empty = CreateChildNode(g_LayerTree.root, "W0/e", false, 1);
    CreateCgLayer(empty);
    EXPECT_EQ(CompositeCg(s, empty, 0, 0), 0);
    EXPECT_EQ(CompositeCg(empty, s, 0, 0), 0);
    EXPECT_EQ(CrossfadeCgLayers(s, empty, s, 0, 0, 0, 0, 100), 0);
    ExpectPicture(s, 3, 3, SourcePixel);
    EXPECT_EQ(NodeLayer(empty)->pixelBytes(), nullptr);
}

// ---- Cross-fade ----

TEST_F(CompositingTest, CrossfadeLevelsFollowTheValue) {
    struct Case {
        int64_t value;
        int level;
    };
    const Case cases[] = {{0, 1}, {127, 128}, {255, 256}, {256, 256}, {INT64_MAX, 256}, {-1, 0}, {-500, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CrossfadeLevel(c.value), c.level);
        ObjectNode* a = Make("a", 6, 3, [](int x, int y) { return EvenAlpha(x, y, 90); });
        ObjectNode* b = Make("b", 6, 3, [](int x, int y) { return EvenAlpha(x, y, 200); });
        ObjectNode* d = Make("d", 6, 3, DestPixel);
        CrossfadeCgLayers(a, b, d, 0, 0, 99, 99, c.value);
        ExpectPicture(d, 6, 3, [&](int x, int y) {
            uint32_t out = 0;
            for (int k = 0; k < 32; k += 8) {
                const int s = int(EvenAlpha(x, y, 90) >> k & 0xFF), t = int(EvenAlpha(x, y, 200) >> k & 0xFF);
                out |= uint32_t((s + (((t - s) * c.level) >> 8)) & 0xFF) << k;
            }
            return out;
        });
        EXPECT_EQ(NodeLayer(d)->hasAlpha, 1);
        ReleaseLayerNode(a);
        ReleaseLayerNode(b);
        ReleaseLayerNode(d);
    }
}

TEST_F(CompositingTest, CrossfadeDrawsOnlyWhereTheSecondLayerReaches) {
    // The second layer is read at the source's coordinates; where it ends, the destination stays.
    ObjectNode* a = Make("a", 6, 4, SourcePixel);
    ObjectNode* b = Make("b", 3, 2, [](int x, int y) { return Even(x, y, 40); });
    ObjectNode* d = Make("d", 8, 8, DestPixel);
    CrossfadeCgLayers(a, b, d, 2, 1, 0, 0, 255);  // level 256: the second layer's pixels
    ExpectPicture(d, 8, 8, [](int x, int y) {
        const int sx = x - 2, sy = y - 1;
        return sx >= 0 && sx < 3 && sy >= 0 && sy < 2 ? Even(sx, sy, 40) : DestPixel(x, y);
    });
}

TEST_F(CompositingTest, CrossfadeIntoTheSourceItself) {
    ObjectNode* a = Make("a", 5, 3, SourcePixel);
    ObjectNode* b = Make("b", 5, 3, [](int x, int y) { return Even(x, y, 40); });
    CrossfadeCgLayers(a, b, a, 1, 0, 0, 0, 300);
    ExpectPicture(a, 5, 3, [](int x, int y) { return x >= 1 ? Even(x - 1, y, 40) : SourcePixel(x, y); });
}

// ---- Keep what differs, keep what agrees ----

TEST_F(CompositingTest, DifferenceOfAPictureWithItselfIsZeroAndKeepGivesItBack) {
    ObjectNode* s = Make("s", 4, 3, SourcePixel);
    ObjectNode* d = Make("d", 4, 3, SourcePixel);
    ObjectNode* k = Make("k", 4, 3, SourcePixel);
    DiffCg(s, d, 0, 0);
    ExpectPicture(d, 4, 3, [](int, int) { return 0u; });
    KeepEqualPixels(s, k, 0, 0);
    ExpectPicture(k, 4, 3, SourcePixel);
    EXPECT_EQ(NodeLayer(d)->hasAlpha, 1);
    EXPECT_EQ(NodeLayer(k)->hasAlpha, 1);
}

TEST_F(CompositingTest, ComparisonsUseTheWholePixelIncludingAlpha) {
    // Colours agree everywhere; alpha differs in odd columns.
    const auto other = [](int x, int y) { return x % 2 ? SourcePixel(x, y) & 0x7FFFFFFFu : SourcePixel(x, y); };
    ObjectNode* s = Make("s", 4, 2, SourcePixel);
    ObjectNode* d = Make("d", 5, 2, other);
    ObjectNode* k = Make("k", 5, 2, other);
    DiffCg(s, d, 1, 0);
    KeepEqualPixels(s, k, 1, 0);
    const auto equalAt = [&](int x, int y) { return other(x, y) == SourcePixel(x - 1, y); };
    ExpectPicture(d, 5, 2, [&](int x, int y) { return x == 0 ? other(x, y) : equalAt(x, y) ? 0u : SourcePixel(x - 1, y); });
    ExpectPicture(k, 5, 2, [&](int x, int y) { return x == 0 ? other(x, y) : equalAt(x, y) ? SourcePixel(x - 1, y) : 0u; });
}

// ---- Trim ----

// A 6 x 5 picture: alpha 0 but for a block (columns 1..3, rows 2..3) of alpha 1 and one pixel of
// alpha 200 at (4, 1).
uint32_t TrimPixel(int x, int y) {
    uint32_t a = 0;
    if (x >= 1 && x <= 3 && y >= 2 && y <= 3) a = 1;
    if (x == 4 && y == 1) a = 200;
    return a << 24 | uint32_t(x * 16 + y) << 8 | 0x20;
}

TEST_F(CompositingTest, TrimKeepsTheSidesAskedForAtTheBoxOfCountedPixels) {
    struct Case {
        int64_t sides, threshold;
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 5, 4},          // no side: the whole picture
        {15, 0, 1, 1, 4, 3},         // alpha 1 counts at threshold 0
        {15, 1, 4, 1, 4, 1},         // only alpha 200 passes threshold 1
        {15, 127, 4, 1, 4, 1},
        {15, 128, 0, 0, 5, 4},       // 128..255 read as negative: every pixel counts
        {15, 255, 0, 0, 5, 4},
        {15, 0x100 + 1, 4, 1, 4, 1}, // only the low byte matters
        {kTrimTop, 0, 0, 1, 5, 4},
        {kTrimBottom, 0, 0, 0, 5, 3},
        {kTrimLeft, 0, 1, 0, 5, 4},
        {kTrimRight, 0, 0, 0, 4, 4},
        {kTrimTop | kTrimLeft, 1, 4, 1, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sides " + std::to_string(c.sides) + " threshold " + std::to_string(c.threshold));
        ObjectNode* s = Make("s", 6, 5, TrimPixel, 256, 1);
        ObjectNode* out = Make("o", 2, 2, DestPixel);
        ASSERT_EQ(TrimCgToOpaque(s, out, true, c.sides, c.threshold), 0);
        const int w = c.right - c.left + 1, h = c.bottom - c.top + 1;
        ExpectPicture(out, w, h, [&](int x, int y) { return TrimPixel(x + c.left, y + c.top); });
        EXPECT_EQ(NodeLayer(out)->hasAlpha, 1);
        ExpectPicture(s, 6, 5, TrimPixel);  // the source is not changed
        ReleaseLayerNode(s);
        ReleaseLayerNode(out);
    }
}

TEST_F(CompositingTest, TrimWithoutOutputReplacesTheSourceAndAnExactOutputIsWrittenInPlace) {
    ObjectNode* s = Make("s", 6, 5, TrimPixel);
    ASSERT_EQ(TrimCgToOpaque(s, nullptr, false, 15, 0), 0);
    ExpectPicture(s, 4, 3, [](int x, int y) { return TrimPixel(x + 1, y + 1); });
    EXPECT_EQ(NodeLayer(s)->hasAlpha, 0);  // the source's flag

    ObjectNode* s2 = Make("s2", 6, 5, TrimPixel);
    ObjectNode* out = Make("o", 4, 3, DestPixel);
    const uint8_t* block = NodeLayer(out)->pixelBytes();
    ASSERT_EQ(TrimCgToOpaque(s2, out, true, 15, 0), 0);
    EXPECT_EQ(NodeLayer(out)->pixelBytes(), block);
    ExpectPicture(out, 4, 3, [](int x, int y) { return TrimPixel(x + 1, y + 1); });
}

TEST_F(CompositingTest, TrimWithNothingCountedLeavesThePicture) {
    ObjectNode* s = Make("s", 3, 2, [](int x, int) { return uint32_t(x) << 8; });  // all alpha 0
    ObjectNode* out = Make("o", 2, 2, DestPixel);
    EXPECT_EQ(TrimCgToOpaque(s, out, true, kTrimLeft, 0), 0);
    ExpectPicture(out, 2, 2, DestPixel);
    EXPECT_EQ(TrimCgToOpaque(s, nullptr, false, 15, 0), 0);
    ExpectPicture(s, 3, 2, [](int x, int) { return uint32_t(x) << 8; });
    // Without a side bit the whole picture is copied.
    EXPECT_EQ(TrimCgToOpaque(s, out, true, 0, 0), 0);
    ExpectPicture(out, 3, 2, [](int x, int) { return uint32_t(x) << 8; });
    EXPECT_TRUE(GetErrorReports().empty());
}

// ---- Resize ----

TEST_F(CompositingTest, ResizeCropsAndGrows) {
    struct Case {
        int64_t left, right, top, bottom;
        uint8_t hasAlpha;  // the result's flag for a source without alpha
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},       // same size
        {-1, -2, -1, 0, 0},    // a pure crop keeps the source's flag
        {2, 1, 3, 0, 1},       // growth on three sides
        {-2, 3, 1, -1, 1},     // crop on one side, growth on the other
        {-4, 0, 0, 0, 0},      // crop everything but one column
        {-9, 9, 0, 0, 1},      // nothing of the source lands in the canvas
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.right) + " " + std::to_string(c.top) + " " +
                     std::to_string(c.bottom));
        ObjectNode* s = Make("s", 5, 4, SourcePixel);
        ObjectNode* out = Make("o", 1, 1, DestPixel);
        ASSERT_EQ(ResizeCgCanvas(s, out, true, c.left, c.right, c.top, c.bottom), 0);
        const int w = int(c.left + c.right + 5), h = int(c.top + c.bottom + 4);
        ExpectPicture(out, w, h, [&](int x, int y) {
            const int64_t sx = x - c.left, sy = y - c.top;
            return sx >= 0 && sx < 5 && sy >= 0 && sy < 4 ? SourcePixel(int(sx), int(sy)) : kCanvasFillPixel;
        });
        EXPECT_EQ(NodeLayer(out)->hasAlpha, c.hasAlpha);
        ReleaseLayerNode(s);
        ReleaseLayerNode(out);
    }
}

TEST_F(CompositingTest, ResizeToNothingOrTooLargeChangesNothing) {
    ObjectNode* s = Make("s", 5, 4, SourcePixel);
    struct Case {
        int64_t left, right, top, bottom;
        ErrorCode code;  // 0: only the size message
    };
    const Case cases[] = {
        {-5, 0, 0, 0, 0},
        {0, 0, -2, -2, 0},
        {INT64_MAX, INT64_MAX, 0, 0, 100010},  // the sum is taken wide: no wrap into a small size
        {INT64_MIN, INT64_MIN, 0, 0, 0},
        {8188, 0, 0, 0, 100010},  // 8193 wide
        {0, 0, 8188, 1, 100010},  // 8193 high
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.top));
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        g_QuitFlag.store(0);
        EXPECT_EQ(ResizeCgCanvas(s, nullptr, false, c.left, c.right, c.top, c.bottom), -1);
        ExpectPicture(s, 5, 4, SourcePixel);
        const std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
        ASSERT_FALSE(boxes.empty());
        if (c.code == 0) {
            EXPECT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].textSjis, kBadResizeText);
            EXPECT_TRUE(GetErrorReports().empty());
        } else {
            ASSERT_FALSE(GetErrorReports().empty());
            EXPECT_EQ(GetErrorReports().back().code, c.code);
            EXPECT_EQ(g_QuitFlag.load(), 1);
        }
    }
    // 8192 in both directions is accepted.
    EXPECT_EQ(ResizeCgCanvas(s, nullptr, false, 8187, 0, 0, 8188), 0);
    EXPECT_EQ(NodeLayer(s)->width, 8192);
    EXPECT_EQ(NodeLayer(s)->height, 8192);
    EXPECT_EQ(At(s, 8187, 0), SourcePixel(0, 0));
    EXPECT_EQ(At(s, 0, 0), kCanvasFillPixel);
}

// ---- Installing pictures ----

TEST_F(CompositingTest, InstallingTheBlockALayerAlreadyHoldsKeepsIt) {
    ObjectNode* n = Make("n", 4, 4, SourcePixel);
    CgLayer* l = NodeLayer(n);
    uint8_t* block = l->pixelBytes();
    ReplaceCgPixels(l, PixelBlock(block), 2, 8);  // written in place, handed back
    EXPECT_EQ(l->pixelBytes(), block);
    EXPECT_EQ(l->width, 2);
    EXPECT_EQ(l->height, 8);
    EXPECT_EQ(At(n, 1, 7), SourcePixel(3, 3));
}

}  // namespace
