#include "render/compositor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "compositor_fixture.h"
#include "core/threads/worker_pool.h"
#include "render/color_adjust.h"
#include "render/render_jobs.h"

namespace {

using comptest::Byte;
using comptest::CompositorTest;
using comptest::Lerp;
using comptest::Noise;

uint32_t Bg(int x, int y) { return Noise(1, x, y); }

bool InRect(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

// The first frame draws everything; after it the canvas is poisoned and only one layer changes:
// the new frame redraws its rectangle, from the background up, and nothing else.
TEST_F(CompositorTest, PoisonedCanvasOnlyTheDirtyRectangleChanges) {
    Picture("bg", 0, 0, kW, kH, Bg, 1);
    ObjectNode* a = Picture("a", 5, 6, 10, 8, [](int x, int y) { return Noise(2, x, y); }, 2);
    NodeLayer(a)->opacity = 96;
    Picture("b", 40, 30, 12, 10, [](int x, int y) { return Noise(3, x, y); }, 3);
    ASSERT_EQ(Frame(), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32_t want = Bg(x, y);
            if (InRect(x, y, 5, 6, 14, 13)) want = Lerp(want, Noise(2, x - 5, y - 6), 96);
            if (InRect(x, y, 40, 30, 51, 39)) want = Noise(3, x - 40, y - 30);
            ASSERT_EQ(At(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(presentPending, 1);

    FillCanvas(kPoison);
    ReplaceCgPixels(NodeLayer(a), MakePixels(10, 8, [](int x, int y) { return Noise(4, x, y); }), 10, 8);
    MarkLayerDirty(a);
    ASSERT_EQ(Compose(), 0);
    EXPECT_EQ(set->dirty.presentRect, (DirtyRect{5, 6, 14, 13}));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t want = InRect(x, y, 5, 6, 14, 13) ? Lerp(Bg(x, y), Noise(4, x - 5, y - 6), 96) : kPoison;
            ASSERT_EQ(At(x, y), want) << x << "," << y;
        }
    EndFrame();

    // A frame in which nothing changed draws nothing.
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(At(0, 0), kPoison);
}

// A full-size opaque background at opacity 256 is where drawing starts, without clearing; at 255 no
// layer covers the area, so it is zeroed and the background blended onto black.
TEST_F(CompositorTest, CoverAtOpacity256AndNotAt255) {
    ObjectNode* bg = Picture("bg", 0, 0, kW, kH, Bg, 1);
    ObjectNode* marker = Picture("marker", 8, 4, 6, 5, [](int, int) { return 0u; }, 2);
    NodeLayer(marker)->visible = 0;
    ASSERT_EQ(Frame(), 0);
    for (int opacity : {256, 255}) {
        SCOPED_TRACE(opacity);
        NodeLayer(bg)->opacity = static_cast<int16_t>(opacity);
        FillCanvas(kPoison);
        MarkLayerDirty(marker);  // the hidden marker's rectangle is the area to redraw
        ASSERT_EQ(Frame(), 0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint32_t want = kPoison;
                if (InRect(x, y, 8, 4, 13, 8)) want = opacity == 256 ? Bg(x, y) : Lerp(0, Bg(x, y), 255);
                ASSERT_EQ(At(x, y), want) << x << "," << y;
            }
    }
    // With an opaque layer below the translucent background, that layer covers the area: it is drawn
    // and the background blended over it.
    ObjectNode* under = Picture("under", 0, 0, kW, kH, [](int x, int y) { return Noise(9, x, y); }, 0);
    ASSERT_EQ(Frame(), 0);
    FillCanvas(kPoison);
    MarkLayerDirty(marker);
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(At(8, 4), Lerp(Noise(9, 8, 4), Bg(8, 4), 255));
    EXPECT_EQ(At(13, 8), Lerp(Noise(9, 13, 8), Bg(13, 8), 255));
    EXPECT_EQ(At(7, 4), kPoison);
    // A texture layer (drawn by the renderer) covers nothing on the processor.
    NodeLayer(under)->texture.drawKind = kDrawTexture;
    FillCanvas(kPoison);
    MarkLayerDirty(marker);
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(At(8, 4), Lerp(0, Bg(8, 4), 255));
}

TEST_F(CompositorTest, ToneAndSaturationAreDrawnFromTheAdjustedCopy) {
    auto src = [](int x, int y) { return Noise(5, x, y); };
    ObjectNode* p = Picture("p", 0, 0, 16, 8, src, 1);
    CgLayer* l = NodeLayer(p);
    l->tone = 0xFF8080;  // red brightened
    ASSERT_EQ(Frame(), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t s = src(x, y), d = At(x, y);
            const int v = Byte(s, 2);
            ASSERT_EQ(Byte(d, 2), v + 127 * (255 - v) / 128);
            ASSERT_EQ(Byte(d, 0), Byte(s, 0));
            ASSERT_EQ(Byte(d, 1), Byte(s, 1));
            ASSERT_EQ(Byte(d, 3), Byte(s, 3));
            ASSERT_EQ(l->pixels()[y * 16 + x], s);  // the picture itself is untouched
        }
    // Tone 0: every colour channel 0, alpha kept; then saturation alone greys it.
    l->tone = 0;
    MarkLayerDirty(p);
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(At(3, 2), src(3, 2) & 0xFF000000u);
    l->tone = kToneNeutral;
    l->saturation = 0;
    MarkLayerDirty(p);
    ASSERT_EQ(Frame(), 0);
    const uint32_t s = src(7, 5);
    const int grey = (Byte(s, 0) + Byte(s, 1) + Byte(s, 2)) / 3;
    EXPECT_EQ(At(7, 5), (s & 0xFF000000u) | uint32_t(grey) << 16 | uint32_t(grey) << 8 | uint32_t(grey));
}

// The copy is made once per frame, and again within the frame whenever the tone, the saturation or
// the pixels changed since.
TEST_F(CompositorTest, AdjustedCopyFollowsChangesWithinOneFrame) {
    ObjectNode* p = Picture("p", 0, 0, 8, 8, [](int, int) { return 0xFF102030u; }, 1);
    CgLayer* l = NodeLayer(p);
    l->tone = 0x008080;  // red to 0
    ASSERT_EQ(Compose(), 0);
    EXPECT_EQ(At(1, 1), 0xFF002030u);
    const uint8_t* firstCopy = l->adjustedCopy.get();
    // Drawn again in the same frame with nothing changed: the same copy.
    WholeDirty();
    ASSERT_EQ(Compose(), 0);
    EXPECT_EQ(l->adjustedCopy.get(), firstCopy);
    // Pixels changed in place in the same frame.
    l->pixels()[9] = 0xFF405060u;
    MarkLayerDirty(p);
    ASSERT_EQ(Compose(), 0);
    EXPECT_EQ(At(1, 1), 0xFF005060u);
    // Tone changed in the same frame.
    l->tone = 0x80FF80;  // green brightened
    MarkLayerDirty(p);
    ASSERT_EQ(Compose(), 0);
    EXPECT_EQ(Byte(At(1, 1), 1), 0x50 + 127 * (255 - 0x50) / 128);
    EndFrame();

    // One record under two names is drawn with the same adjusted picture both times.
    ObjectNode* twin = CreateChildNode(g_LayerTree.root, "W0/twin", false, 2);
    ShareNodePayload(twin, l);
    SetCgX(l, 0);
    l->tone = 0x008080;
    MarkLayerDirty(p);
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(At(1, 1), 0xFF005060u);
}

TEST_F(CompositorTest, RuleMaskCases) {
    Picture("bg", 0, 0, kW, kH, Bg, 1);
    auto sprite = [](int x, int y) { return Noise(6, x, y); };
    ObjectNode* s = Picture("s", 10, 10, 20, 10, sprite, 3);
    CgLayer* l = NodeLayer(s);
    // The mask's blue byte rises by 16 per column; it is hidden and never drawn itself.
    ObjectNode* mask = Picture("mask", 0, 0, 20, 10, [](int x, int) { return 0xFF000000u | uint32_t(x * 13); }, 2);
    NodeLayer(mask)->visible = 0;
    ObjectNode* small = Picture("small", 0, 0, 10, 10, [](int, int) { return 0u; }, 2);
    NodeLayer(small)->visible = 0;

    struct Case {
        const char* what;
        const char* rule;
        int position, vagueness;
        enum { kHidden, kPlain, kHardEdge } drawn;
    } cases[] = {
        {"position 0 hides the layer", "mask", 0, 0, Case::kHidden},
        {"position 256 draws without rule", "mask", 256, 0, Case::kPlain},
        {"a name of no layer draws without rule", "nothing", 128, 256, Case::kPlain},
        {"hard edge at 128", "mask", 128, 256, Case::kHardEdge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetCgRuleMaskName(l, c.rule);
        l->rulePosition = static_cast<int16_t>(c.position);
        l->ruleVagueness = static_cast<int16_t>(c.vagueness);
        FillCanvas(kPoison);
        WholeDirty();
        ASSERT_EQ(Frame(), 0);
        for (int y = 10; y < 20; ++y)
            for (int x = 10; x < 30; ++x) {
                uint32_t want = Bg(x, y);
                if (c.drawn == Case::kPlain) want = sprite(x - 10, y - 10);
                // Ramp 256 where the mask's blue is at least 256 - 128; the layer's colour replaces
                // the colour below, the alpha below stays.
                if (c.drawn == Case::kHardEdge && (x - 10) * 13 >= 128)
                    want = (sprite(x - 10, y - 10) & 0x00FFFFFFu) | (Bg(x, y) & 0xFF000000u);
                ASSERT_EQ(At(x, y), want) << x << "," << y;
            }
    }

    // A mask of another size stops the frame with 100310 (fatal).
    SetCgRuleMaskName(l, "small");
    l->rulePosition = 100;
    WholeDirty();
    EXPECT_EQ(Frame(), -1);
    ASSERT_FALSE(GetErrorReports().empty());
    EXPECT_EQ(GetErrorReports().back().code, 100310);
    EXPECT_TRUE(GetErrorReports().back().fatal);
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

// Positions whose low 32 bits would put a layer on screen, and offsets that add up past the
// 64-bit range: none of these draws (AddressSanitizer watches the canvas).
TEST_F(CompositorTest, FarAwayLayersDrawNothing) {
    Picture("bg", 0, 0, kW, kH, Bg, 1);
    const int64_t far[][2] = {{int64_t{1} << 32, 0},
                              {0, int64_t{1} << 32},
                              {-(int64_t{1} << 32), 0},
                              {std::numeric_limits<int64_t>::max() - 5, 0},
                              {std::numeric_limits<int64_t>::min() + 5, 3}};
    int n = 0;
    for (const auto& xy : far)
        Picture("far" + std::to_string(n++), xy[0], xy[1], kW, kH, [](int, int) { return 0x11111111u; }, 2);
    // A group without canvas far away, with a child that would overflow the sum of the offsets.
    Group("W0/g", std::numeric_limits<int64_t>::max() - 2, 0, 0, 0, 3);
    Picture("W0/g/child", 10, 0, kW, kH, [](int, int) { return 0x22222222u; }, 1);
    ASSERT_EQ(Frame(), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(At(x, y), Bg(x, y)) << x << "," << y;
}

// In window mode a group with its own canvas draws its children over the whole area its parent
// passes down, even when its own compose rectangle is stale from an earlier frame.
TEST_F(CompositorTest, WindowGroupUsesTheAreaPassedDown) {
    ObjectNode* g = Group("W0/g", 10, 10, 40, 30, 2);
    auto child = [](int x, int y) { return Noise(7, x, y); };
    Picture("W0/g/c", 0, 0, 40, 30, child, 1);
    ObjectNode* marker = Picture("marker", 20, 20, 8, 8, [](int, int) { return 0u; }, 3);
    NodeLayer(marker)->visible = 0;
    ASSERT_EQ(Frame(), 0);
    // An older frame's rectangle of one pixel in the group's corner.
    CgLayer* gl = NodeLayer(g);
    gl->dirty.composeRect = {0, 0, 0, 0};
    FillCanvas(kPoison);
    MarkLayerDirty(marker);
    ASSERT_EQ(Frame(), 0);
    for (int y = 20; y < 28; ++y)
        for (int x = 20; x < 28; ++x) ASSERT_EQ(At(x, y), child(x - 10, y - 10)) << x << "," << y;
    EXPECT_EQ(At(19, 20), kPoison);
}

// Window mode ignores a group's own visibility; canvas mode composes groups into their canvases
// and draws those like pictures (a hidden one not at all).
TEST_F(CompositorTest, GroupsInWindowAndCanvasMode) {
    ObjectNode* outer = Group("W0/o", 0, 0, 32, 24, 2);
    ObjectNode* inner = Group("W0/o/i", 4, 4, 16, 16, 1);
    auto pic = [](int x, int y) { return Noise(8, x, y); };
    Picture("W0/o/i/p", 2, 2, 8, 8, pic, 1);
    NodeLayer(inner)->visible = 0;
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(At(6, 6), pic(0, 0));  // 0 + 4 + 2
    EXPECT_EQ(At(13, 13), pic(7, 7));
    EXPECT_EQ(At(5, 5), 0u);

    // Canvas mode: the outer canvas, with the hidden inner group not drawn, then shown.
    uint32_t* oc = NodeLayer(outer)->pixels();
    std::fill(oc, oc + 32 * 24, kPoison);
    MarkWholeCanvas(NodeLayer(outer));
    ASSERT_EQ(InvalidateCgWhole(outer), 0);
    for (int i = 0; i < 32 * 24; ++i) ASSERT_EQ(oc[i], 0u);
    NodeLayer(inner)->visible = 1;
    InvalidateCgUpTree(inner);
    ASSERT_EQ(InvalidateCgWhole(outer), 0);
    EXPECT_EQ(oc[6 * 32 + 6], pic(0, 0));
    EXPECT_EQ(oc[13 * 32 + 13], pic(7, 7));
    EXPECT_EQ(oc[5 * 32 + 5], 0u);
    EXPECT_EQ(NodeLayer(inner)->pixels()[2 * 16 + 2], pic(0, 0));
}

// A redraw request reaches the renderer's frame even when no layer of the set changed.
TEST_F(CompositorTest, RedrawRequestAloneReachesTheRenderer) {
    ASSERT_EQ(Frame(), 0);
    static int renders;
    static bool offscreen;
    renders = 0;
    offscreen = true;
    CompositorHooks hooks = GetCompositorHooks();
    hooks.gpuEnabled = [] { return true; };
    hooks.renderFrameGpu = [] { ++renders; };
    hooks.gpuOffscreen = [] { return offscreen; };
    SetCompositorHooks(hooks);
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(renders, 0);
    g_RedrawRequested = 1;
    FillCanvas(kPoison);
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(g_RedrawRequested, 0);
    EXPECT_EQ(At(0, 0), kPoison);  // off-screen: the processor composes nothing
    offscreen = false;
    g_RedrawRequested = 1;
    ASSERT_EQ(Compose(), 0);
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(At(0, 0), 0u);  // the whole set composed on the processor (nothing in it)
    EXPECT_EQ(set->dirty.presentRect, (DirtyRect{0, 0, kW - 1, kH - 1}));
    EndFrame();
}

// A window that is hidden, or whose layer set is hidden, is not composed.
TEST_F(CompositorTest, HiddenWindowsAreNotComposed) {
    FillCanvas(kPoison);
    ComposeWindowView view;
    view.layerSet = w0;
    view.hasScreenPicture = true;
    view.presentPending = &presentPending;
    EXPECT_EQ(ComposeWindowFrameView(view), 0);
    EXPECT_EQ(presentPending, 0);
    view.shown = true;
    set->visible = 0;
    EXPECT_EQ(ComposeWindowFrameView(view), 0);
    EXPECT_EQ(At(0, 0), kPoison);
    set->visible = 1;
    EXPECT_EQ(ComposeWindowFrameView(view), 0);
    EXPECT_EQ(At(0, 0), 0u);
    EXPECT_EQ(presentPending, 1);
}

// A 480 x 300 scene of every kind of job, composed whole on the calling thread, with one worker
// and with four: the same bytes.
class CompositorWorkerPool : public CompositorTest {
protected:
    int Width() const override { return 480; }
    int Height() const override { return 300; }
};

TEST_F(CompositorWorkerPool, OneAndFourWorkersGiveTheSamePicture) {
    Picture("bg", 0, 0, 480, 300, Bg, 1);
    const uint8_t modes[] = {kBlendNormal, kBlendAdd, kBlendMultiply, kBlendScreen, kBlendOverlay, kBlendSoftLight,
                             kBlendDifference, kBlendLinearLight};
    int n = 0;
    for (uint8_t mode : modes) {
        ObjectNode* s = Picture("s" + std::to_string(n), -20 + 37 * n, -10 + 19 * n, 330, 300,
                                [n](int x, int y) { return Noise(20 + n, x, y); }, 2 + n);
        CgLayer* l = NodeLayer(s);
        l->blendMode = mode;
        l->hasAlpha = n % 2;
        l->opacity = static_cast<int16_t>(n % 3 == 0 ? 256 : 60 + 20 * n);
        if (n == 2) l->tone = 0x40C0A0;
        if (n == 3) l->saturation = 200;
        ++n;
    }
    ObjectNode* mask = Picture("mask", 0, 0, 400, 250, [](int x, int y) { return Noise(40, x, y); }, 50);
    NodeLayer(mask)->visible = 0;
    for (int k = 0; k < 2; ++k) {
        ObjectNode* r = Picture("rule" + std::to_string(k), 60 + 40 * k, 50, 400, 250,
                                [k](int x, int y) { return Noise(41 + k, x, y); }, 60 + k);
        CgLayer* l = NodeLayer(r);
        SetCgRuleMaskName(l, "mask");
        l->rulePosition = 140;
        l->ruleVagueness = static_cast<int16_t>(k ? 64 : 256);
        l->hasAlpha = static_cast<uint8_t>(k);
    }
    Group("W0/g", 30, 120, 450, 240, 70);
    Picture("W0/g/c", -5, 0, 460, 230, [](int x, int y) { return Noise(50, x, y); }, 1);

    std::vector<uint32_t> pictures[3];
    for (int workers : {0, 1, 4}) {
        if (workers) {
            ASSERT_EQ(StartWorkerThreads(workers), 0);
        }
        FillCanvas(kPoison);
        WholeDirty();
        const uint64_t pooled = PooledRenderJobCount();
        ASSERT_EQ(Frame(), 0);
        EXPECT_EQ(PooledRenderJobCount() > pooled, workers == 4);  // one worker runs the rows inline
        pictures[workers == 0 ? 0 : workers == 1 ? 1 : 2] = CanvasCopy();
        if (workers) StopWorkerThreads();
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(pictures[0], pictures[2]);
    EXPECT_NE(pictures[0][0], kPoison);
}

// With two workers a visible part 101 rows high is cut into rows 0..49 and 50..100.
TEST(CompositorBands, TwoWorkersSplitOneHundredAndOneRows) {
    EXPECT_EQ(WorkerRowBand(0, 101, 0, 2).first, 0);
    EXPECT_EQ(WorkerRowBand(0, 101, 0, 2).end, 50);
    EXPECT_EQ(WorkerRowBand(0, 101, 1, 2).first, 50);
    EXPECT_EQ(WorkerRowBand(0, 101, 1, 2).end, 101);
}

}  // namespace
