// The Direct3D renderer on the software device: the tile table, the GPU frame and its read-back,
// the blend modes against float formulas, rotation, recreation and the start-up fall-backs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "support/gpu_fixture.h"

namespace {

using gputest::Ch;
using gputest::GpuFixture;
using gputest::Unique;

// ---- Tile table ----

struct TileCase {
    // Picture size, the limits passed to UploadLayerTexture, and the expected tile widths and row
    // heights.
    int width, height, maxW, maxH;
    std::vector<int32_t> columns, rows;
};

class TileTableTest : public GpuFixture {};

TEST_F(TileTableTest, ColumnsAndRowsArePowersOfTwoWithinTheLimits) {
    // Worked rows: 1280 with a 512 limit gives 512+512 and a rest of 256; 720 gives 256+256 and a
    // rest of 208 rounded up to 256; a rest of 1 column gets 16; 17 rows round up to 32; 1000 rows
    // fill eight rows of 128.
    const TileCase cases[] = {
        {100, 100, 512, 256, {512}, {128}},                       // the 512 rule is for widths only
        {1280, 720, 512, 256, {512, 512, 256}, {256, 256, 256}},
        {513, 17, 512, 256, {512, 16}, {32}},
        {600, 300, 0, 0, {512, 128}, {256, 64}},                  // no limits of its own: the settings' 512 x 256
        {16, 1000, 512, 128, {512}, {128, 128, 128, 128, 128, 128, 128, 128}},
    };
    for (const TileCase& c : cases) {
        // The layer is added with false and then marked kDrawTexture, so its tiles come only from
        // the upload below with this case's limits.
        CgLayer* l = AddLayer("t", 0, 0, c.width, c.height, Unique, 1, false);
        l->texture.drawKind = kDrawTexture;
        ASSERT_EQ(UploadLayerTexture(l, 0, c.maxW, c.maxH), 0) << c.width << "x" << c.height;
        const LayerTextureTiles& t = l->texture;
        ASSERT_EQ(t.tilesAcross, int(c.columns.size())) << c.width;
        ASSERT_EQ(t.tilesDown, int(c.rows.size())) << c.height;
        for (size_t i = 0; i < c.columns.size(); ++i) EXPECT_EQ(t.columnWidths[i], c.columns[i]);
        for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(t.rowHeights[i], c.rows[i]);
        // Tiles are stored row by row: tile i sits in column i % tilesAcross and row i /
        // tilesAcross, so in the 3 x 3 grid tile 4 is 512 by 256.
        for (int i = 0; i < t.tilesAcross * t.tilesDown; ++i) {
            RenderTexture* tile = LayerTile(l, i);
            ASSERT_NE(tile, nullptr);
            EXPECT_EQ(tile->level0.width, t.columnWidths[size_t(i % t.tilesAcross)]);
            EXPECT_EQ(tile->level0.height, t.rowHeights[size_t(i / t.tilesAcross)]);
        }
        // The node is released so that the next case can add "t" again.
        ReleaseLayerNode(FindCgNode("W0/t", false));
    }
}

TEST_F(TileTableTest, OverflowingGridsAreRefusedWithTheirMessages) {
    struct Case {
        int width, height, maxW, maxH;
        std::string text;
    };
    const Case cases[] = {
        {1024, 16, 32, 0, "TXNUM Overflow Error."},                                 // 32 columns
        {20, 600, 0, 16, "TYNUM Overflow Error. SX = 20, SY = 600, mRest = 104"},  // 38 rows
        {544, 544, 32, 32, "TXNUM Overflow Error."},                                // 17 x 17 > 256 tiles
    };
    for (const Case& c : cases) {
        ClearHeadlessMessageBoxRequests();
        CgLayer* l = AddLayer("t", 0, 0, c.width, c.height, Unique, 1, false);
        l->texture.drawKind = kDrawTexture;
        // A refused grid returns -1, leaves no tile, and produces exactly one message, since the
        // requests were cleared first.
        EXPECT_EQ(UploadLayerTexture(l, 0, c.maxW, c.maxH), -1);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.text});
        EXPECT_EQ(LayerTile(l, 0), nullptr);
        ReleaseLayerNode(FindCgNode("W0/t", false));
    }
}

TEST_F(TileTableTest, PaddingBeyondThePictureIsTransparentBlack) {
    CgLayer* l = AddLayer("t", 0, 0, 20, 10, Unique, 1);
    // A 20 x 10 picture is rounded up to a tile 512 wide and 16 high, and the test reads every
    // texel of it.
    const RenderSurface& tile = LayerTile(l, 0)->level0;  // 512 x 16
    for (int y = 0; y < tile.height; ++y)
        for (int x = 0; x < tile.width; ++x)
            ASSERT_EQ(tile.pixels[size_t(y) * tile.width + x], x < 20 && y < 10 ? Unique(x, y) : 0u) << x << "," << y;
}

// ---- The frame ----

class GpuFrameTest : public GpuFixture {
protected:
    // The window is 640 x 320, so the 600 x 300 picture at 17,11 fits, with its last pixel at
    // 616,310.
    int Width() const override { return 640; }
    int Height() const override { return 320; }
};

TEST_F(GpuFrameTest, PictureAcrossTileSeamsReadsBackExactly) {
    AddCapture();
    AddLayer("pic", 17, 11, 600, 300, Unique, 1);  // tiles 512 + 128 across, 256 + 64 down
    ASSERT_EQ(RenderFrameGpu(), 0);
    for (int y = 0; y < Height(); ++y)
        for (int x = 0; x < Width(); ++x) {
            const bool inside = x >= 17 && x < 617 && y >= 11 && y < 311;
            // An exact match at every pixel means the seams between the tiles add no filtering of
            // their own at scale 1.
            ASSERT_EQ(Captured(x, y), inside ? Unique(x - 17, y - 11) : 0u) << x << "," << y;
        }
}

TEST_F(GpuFrameTest, WithoutCaptureLayerOrWithAnotherSizeNothingIsReadBack) {
    // A capture layer whose size differs from the window's receives no read-back, so its pixels
    // stay zero.
    CgLayer* small = AddCapture(100, 50);
    AddLayer("pic", 0, 0, 64, 64, Unique, 1);
    ASSERT_EQ(RenderFrameGpu(), 0);
    for (int i = 0; i < 100 * 50; ++i) ASSERT_EQ(small->pixels()[i], 0u);
    g_GpuCaptureLayer = nullptr;
    // With no capture layer the frame still reports success.
    EXPECT_EQ(RenderFrameGpu(), 0);  // nothing to draw into
}

TEST_F(GpuFrameTest, HiddenTransparentAndProcessorLayersAreNotDrawn) {
    AddCapture();
    // The three layers stand at x 0, 20 and 40, so any of them drawn by mistake would show within
    // the first 50 columns.
    CgLayer* hidden = AddLayer("hidden", 0, 0, 10, 10, Unique, 1);
    hidden->visible = 0;
    CgLayer* clear = AddLayer("clear", 20, 0, 10, 10, Unique, 2);
    clear->opacity = 0;
    AddLayer("cpu", 40, 0, 10, 10, Unique, 3, false);
    ASSERT_EQ(RenderFrameGpu(), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(Captured(x, y), 0u) << x << "," << y;
}

TEST_F(GpuFrameTest, NinetyDegreeRollMovesAMarkerAboutTheOrigin) {
    AddCapture();
    CgLayer* l = AddLayer("m", 40, 20, 20, 20, [](int x, int y) { return x == 3 && y == 5 ? 0xFFFFFFFFu : 0u; }, 1);
    l->originX = 5000;  // (50, 30) in window coordinates
    l->originY = 3000;
    // Roll is in hundredths of a degree, so 9000 is a quarter turn.
    l->roll = 9000;
    ASSERT_EQ(RenderFrameGpu(), 0);
    // Marker centre (43, 25): relative (-7, -5) turns clockwise on screen to (5, -7).
    int bestX = -1, bestY = -1, best = -1;
    // The brightest green channel is searched rather than one exact pixel, because the turned
    // marker may spread over its neighbours; a value of at least 250 shows it landed almost whole
    // on one pixel.
    for (int y = 0; y < Height(); ++y)
        for (int x = 0; x < Width(); ++x)
            if (Ch(Captured(x, y), 1) > best) {
                best = Ch(Captured(x, y), 1);
                bestX = x;
                bestY = y;
            }
    EXPECT_EQ(bestX, 55);
    EXPECT_EQ(bestY, 23);
    EXPECT_GE(best, 250);
}

TEST_F(GpuFrameTest, DoubleScaleCoversTwiceTheArea) {
    AddCapture();
    CgLayer* l = AddLayer("s", 10, 10, 8, 8, [](int, int) { return 0xFF20A040u; }, 1);
    // 20000 doubles each axis, so the 8 x 8 picture at 10,10 reaches up to column and row 26.
    l->scaleX = 20000;
    l->scaleY = 20000;
    ASSERT_EQ(RenderFrameGpu(), 0);
    // Pixel x reads texel (x - 10) / 2 - 0.25: columns and rows 25 and 26 mix a quarter and three
    // quarters of the transparent padding in; beyond them nothing is drawn.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            if (x >= 10 && x < 25 && y >= 10 && y < 25) {
                ASSERT_EQ(Captured(x, y), 0xFF20A040u) << x << "," << y;
            }
            if (x < 10 || x > 26 || y < 10 || y > 26) {
                ASSERT_EQ(Captured(x, y), 0u) << x << "," << y;
            }
        }
    EXPECT_NEAR(Ch(Captured(25, 12), 3), 255 * 0.75, 1.0);
    EXPECT_NEAR(Ch(Captured(25, 12), 2), 0x20 * 0.75 * 0.75, 1.0);  // filtered, then weighed by its alpha
    // At x 26 the texel is 16 / 2 - 0.25 = 7.75, so only a quarter of texel 7 is mixed in.
    EXPECT_NEAR(Ch(Captured(26, 12), 3), 255 * 0.25, 1.0);
}

// ---- Blend modes ----

// The mode's colour channel by the renderer's states, in floats (0..1): source s with alpha a,
// vertex opacity o, destination d.
double ModeFormula(int mode, double s, double a, double o, double d) {
    // A is the effective alpha; modes not listed in the switch, such as 0, 4, 8 and 10 to 18, fall
    // through to the Normal formula.
    const double A = a * o;
    switch (mode) {
    case 1: return std::min(1.0, d + s * A);
    case 2: return std::max(0.0, d - s * o * A);
    case 3: return d * (s * o * A + (1 - A));
    case 5: {
        const double c = s * o * A;
        return c * (1 - d) + d;
    }
    case 6: return std::max(s * o, d);
    case 7: return std::min(s * o * A + (1 - A), d);
    case 9: {
        const double c = s * o;
        return c * (1 - d) + d * (1 - c);
    }
    default: return s * A + d * (1 - A);  // Normal, and the modes drawn as Normal
    }
}

class BlendModeTest : public GpuFixture {};

TEST_F(BlendModeTest, EveryModeFollowsItsFormulaWithinOne) {
    AddCapture();
    const uint32_t dest = 0xFF4080C0u;
    AddLayer("bg", 0, 0, Width(), Height(), [dest](int, int) { return dest; }, 1);
    const uint32_t sources[] = {0xFFE0A010u, 0x80FF4020u, 0x40204060u};
    // 256 is clamped to 255 when o is computed, so it must draw like full opacity; 160 gives o of
    // about 0.627.
    const int opacities[] = {256, 160};
    for (int mode = 0; mode <= 18; ++mode)
        for (uint32_t src : sources)
            for (int opacity : opacities) {
                // The foreground is added and then released in every iteration, so only one of
                // them is ever drawn over the background.
                CgLayer* l = AddLayer("fg", 8, 8, 4, 4, [src](int, int) { return src; }, 2);
                l->blendMode = uint8_t(mode);
                l->opacity = int16_t(opacity);
                ASSERT_EQ(RenderFrameGpu(), 0);
                const uint32_t got = Captured(9, 9);
                // Alpha is taken from channel 3, and the source and destination colours from
                // channels 0 to 2.
                const double o = std::min(opacity, 255) / 255.0, a = Ch(src, 3) / 255.0;
                for (int ch = 0; ch < 3; ++ch) {
                    const double want = ModeFormula(mode, Ch(src, ch) / 255.0, a, o, Ch(dest, ch) / 255.0) * 255;
                    EXPECT_NEAR(Ch(got, ch), want, 1.0) << "mode " << mode << " src " << std::hex << src << std::dec
                                                        << " opacity " << opacity << " ch " << ch;
                }
                EXPECT_EQ(Ch(got, 3), 255) << "mode " << mode;  // coverage over an opaque target stays opaque
                ReleaseLayerNode(FindCgNode("W0/fg", false));
            }
}

TEST_F(BlendModeTest, EveryModeLeavesThePaddingUnchanged) {
    AddCapture();
    // Half alpha and a different colour at every pixel make any change to the padding's colour or
    // alpha visible.
    AddLayer("bg", 0, 0, Width(), Height(), [](int x, int y) { return 0x80000000u | Unique(x, y); }, 1);
    for (int mode = 0; mode <= 18; ++mode) {
        // 10 x 10 picture in a 512 x 16 tile: the tile's padding covers the rest of the window's rows.
        CgLayer* l = AddLayer("fg", 0, 0, 10, 10, [](int, int) { return 0xFFFFFFFFu; }, 2);
        l->blendMode = uint8_t(mode);
        ASSERT_EQ(RenderFrameGpu(), 0);
        // Rows 0 to 15 span the whole 16-row tile; outside the 10 x 10 picture its padding is
        // transparent black and must change nothing in any mode.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < Width(); ++x)
                if (x >= 10 || y >= 10) {
                    ASSERT_EQ(Captured(x, y), 0x80000000u | Unique(x, y)) << "mode " << mode << " at " << x << "," << y;
                }
        ReleaseLayerNode(FindCgNode("W0/fg", false));
    }
}

TEST_F(BlendModeTest, CrossFadeAndRuleRevealUseTheEffect) {
    AddCapture();
    // The second and rule layers are hidden so that they reach the frame only through the effect
    // on fg.
    AddLayer("second", 0, 0, 8, 8, [](int, int) { return 0xFF0000FFu; }, 1)->visible = 0;
    AddLayer("rule", 0, 0, 8, 8, [](int x, int) { return x < 4 ? 0xFF000000u : 0xFFFF0000u; }, 2)->visible = 0;
    CgLayer* l = AddLayer("fg", 0, 0, 8, 8, [](int, int) { return 0xFFFF0000u; }, 3);
    SetCgSecondLayerName(l, "second");
    l->fadeValue = 64;  // a quarter of the second layer
    ASSERT_EQ(RenderFrameGpu(), 0);
    // Channel 2 keeps three quarters of fg's red and channel 0 takes a quarter of the second
    // layer's blue.
    EXPECT_NEAR(Ch(Captured(2, 2), 2), 255 * 0.75, 1.0);
    EXPECT_NEAR(Ch(Captured(2, 2), 0), 255 * 0.25, 1.0);

    // A rule with vagueness 0 is ignored: the second layer still cross-fades.
    SetCgRuleMaskName(l, "rule");
    l->ruleVagueness = 0;
    ASSERT_EQ(RenderFrameGpu(), 0);
    EXPECT_NEAR(Ch(Captured(6, 2), 2), 255 * 0.75, 1.0);

    // Half-way: black rule texels show, white ones stay hidden.
    l->ruleVagueness = 8;
    l->rulePosition = 128;
    ASSERT_EQ(RenderFrameGpu(), 0);
    EXPECT_EQ(Captured(2, 2), 0xFFFF0000u);
    // Nothing is drawn below fg here, because the only other layers are hidden, so a hidden texel
    // reads back as 0.
    EXPECT_EQ(Captured(6, 2), 0u);

    // A second layer that cannot be found is no second layer.
    SetCgRuleMaskName(l, "");
    // The rule is cleared as well, so the plain fg colour shows only if the missing name is
    // treated as no second layer.
    SetCgSecondLayerName(l, "missing");
    ASSERT_EQ(RenderFrameGpu(), 0);
    EXPECT_EQ(Captured(2, 2), 0xFFFF0000u);
}

// ---- Device life ----

TEST_F(GpuFrameTest, RecreationGivesAnIdenticalReadBack) {
    AddCapture();
    CgLayer* l = AddLayer("pic", 30, 12, 600, 300, Unique, 1);
    l->opacity = 200;
    l->blendMode = 1;
    ASSERT_EQ(RenderFrameGpu(), 0);
    // Copy of the first frame for comparison after each recreation.
    const std::vector<uint32_t> before(g_GpuCaptureLayer->pixels(), g_GpuCaptureLayer->pixels() + Width() * Height());

    const int64_t devices = RenderDevicesCreated();
    // The request alone makes the next frame create a new device, clear the request, and ask for a
    // redraw.
    g_DeviceResetRequest = 1;
    ASSERT_EQ(RenderFrameGpu(), 0);
    EXPECT_EQ(RenderDevicesCreated(), devices + 1);
    EXPECT_EQ(g_DeviceResetRequest, 0);
    EXPECT_EQ(g_RedrawRequested, 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), g_GpuCaptureLayer->pixels()));

    RenderDeviceFaults lost;
    lost.deviceLost = true;
    SetRenderDeviceFaults(lost);
    // The read-back is zeroed first, so matching the copy proves a full frame was drawn again
    // after the lost device.
    std::fill_n(g_GpuCaptureLayer->pixels(), Width() * Height(), 0u);
    ASSERT_EQ(RenderFrameGpu(), 0);
    EXPECT_EQ(RenderDevicesCreated(), devices + 2);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), g_GpuCaptureLayer->pixels()));
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(GpuFrameTest, FailedRecreationFallsBackToTheProcessorOnce) {
    AddCapture();
    AddLayer("pic", 0, 0, 8, 8, Unique, 1);
    RenderDeviceFaults f;
    f.failCreateSystem = true;
    SetRenderDeviceFaults(f);
    g_DeviceResetRequest = 1;
    ASSERT_EQ(RenderFrameGpu(), 0);
    EXPECT_EQ(g_GpuEnabled, 0);
    EXPECT_EQ(g_D3D.device, nullptr);
    // With recreation failing, the GPU is switched off and the device is left null.
    ASSERT_EQ(MessageTexts().size(), 2u);  // the creation failure, then the fall-back
    EXPECT_EQ(MessageTexts()[1], "GPU\x95`\x89\xe6\x82\xaa\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd"
                                 "\x81""BCPU\x95`\x89\xe6\x82\xc9\x88\xda\x8ds\x82\xb5\x82\xdc\x82\xb7\x81""B");
    g_DeviceResetRequest = 1;
    // With the GPU already off, a further reset request adds no message.
    ASSERT_EQ(RenderFrameGpu(), 0);
    EXPECT_EQ(MessageTexts().size(), 2u);
}

TEST_F(GpuFrameTest, TextureLayersOutsideWindowZeroLoseTheirTilesWithTheDevice) {
    // W1 is a window node beside W0, holding a texture layer of its own.
    ObjectNode* other = CreateChildNode(g_LayerTree.root, "W1", true, 1);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(CreateCgLayer(other), nullptr);
    ObjectNode* node = CreateChildNode(g_LayerTree.root, "W1/t", false, 1);
    CgLayer* l = CreateCgLayer(node);
    ReplaceCgPixels(l, MakePixels(8, 8, Unique), 8, 8);
    l->texture.drawKind = kDrawTexture;
    ASSERT_EQ(UploadLayerTexture(l, 0, 512, 256), 0);
    ReleaseDirect3D();
    // Releasing Direct3D also frees the tiles of layers under other windows.
    EXPECT_EQ(LayerTile(l, 0), nullptr);
}

struct EmoteCalls {
    // Counts of calls made through each hook, plus the layer the draw hook was last given.
    int drivers = 0, resets = 0, releases = 0, draws = 0;
    CgLayer* drawn = nullptr;
};
EmoteCalls g_Emote;

TEST_F(GpuFrameTest, EmoteCharacterIsRenderedIntoItsTileAndDrawnUntransformed) {
    // g_Emote is global, so it is zeroed before the hooks can count.
    g_Emote = {};
    EmoteRendererHooks hooks;
    hooks.available = [] { return true; };
    hooks.createDriver = [] { ++g_Emote.drivers; };
    hooks.resetTransforms = [] { ++g_Emote.resets; };
    hooks.releasePlayers = [] { ++g_Emote.releases; };
    hooks.drawCharacter = [](CgLayer* layer, RenderSurface* target) {
        ++g_Emote.draws;
        g_Emote.drawn = layer;
        EXPECT_EQ(target->pixels[0], 0x808080u);  // cleared before the character is drawn
        for (int y = 5; y < 10; ++y)
            for (int x = 10; x < 20; ++x) target->pixels[size_t(y) * target->width + x] = 0xFF00FF00u;
    };
    SetEmoteRendererHooks(hooks);
    AddCapture();
    // A 2 x 2 layer at 100,50, yet its tile takes the screen's size and its drawing lands at 0,0.
    CgLayer* chara = AddLayer("chara", 100, 50, 2, 2, Unique, 1, false);
    chara->texture.drawKind = kDrawEmote;
    ASSERT_EQ(UploadLayerTexture(chara, 0, 512, 256), 0);
    EXPECT_EQ(chara->texture.tilesAcross * chara->texture.tilesDown, 1);  // one tile of the screen's size
    EXPECT_EQ(LayerTile(chara, 0)->level0.width, Width());

    ASSERT_EQ(RenderFrameGpu(), 0);
    EXPECT_EQ(g_Emote.draws, 1);
    EXPECT_EQ(g_Emote.drawn, chara);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool character = x >= 10 && x < 20 && y >= 5 && y < 10;  // at 0, 0 whatever the position
            ASSERT_EQ(Captured(x, y), character ? 0xFF00FF00u : 0u) << x << "," << y;
        }

    g_DeviceResetRequest = 1;
    ASSERT_EQ(RenderFrameGpu(), 0);
    EXPECT_EQ(g_Emote.releases, 1);
    EXPECT_EQ(g_Emote.drivers, 1);  // made again on the new device
    EXPECT_EQ(g_Emote.resets, 2);   // by the new device's start and after the recreation
    EXPECT_EQ(Captured(12, 6), 0xFF00FF00u);
    // The hooks are cleared so later tests do not call these lambdas.
    SetEmoteRendererHooks({});
}

class SixteenBitTest : public GpuFrameTest {
protected:
    void SetUp() override {
        GpuFrameTest::SetUp();
        // The four-bit format is set on top of the base fixture's setup and applies to textures
        // uploaded later in the test.
        g_TextureFormat = D3DFMT_A4R4G4B4;
    }
};

TEST_F(SixteenBitTest, TexturesHoldFourBitChannels) {
    AddCapture();
    AddLayer("pic", 0, 0, 64, 64, [](int x, int) { return 0xFF000000u | uint32_t(x * 4); }, 1);
    ASSERT_EQ(RenderFrameGpu(), 0);
    for (int x = 0; x < 64; ++x) {
        // A four-bit channel widens to 8 bits in steps of 17, and the tolerance of 16 allows the
        // value to round to either neighbouring step.
        EXPECT_EQ(Ch(Captured(x, 0), 0) % 17, 0) << x;
        EXPECT_NEAR(Ch(Captured(x, 0), 0), x * 4, 16) << x;
    }
}

// ---- Start-up ----

struct InitCase {
    const char* name;
    RenderDeviceFaults faults;
    // Expected return of InitDirect3D; by the test's name, 1 falls back and -1 quits.
    int result;
    size_t messages;
};

class InitDirect3DTest : public GpuFixture {
protected:
    void SetUp() override {
        // The device is not started by the fixture, so each case runs InitDirect3D itself.
        startDevice = false;
        GpuFixture::SetUp();
    }
};

TEST_F(InitDirect3DTest, FailuresFallBackOrQuitAsTheStepRequires) {
    std::vector<InitCase> cases;
    // Each case starts from default faults, and set then switches on the one under test.
    auto add = [&cases](const char* name, int result, size_t messages, auto set) {
        InitCase c{name, {}, result, messages};
        set(c.faults);
        cases.push_back(c);
    };
    add("healthy", 0, 0, [](RenderDeviceFaults&) {});
    add("no system object", 1, 1, [](RenderDeviceFaults& f) { f.failCreateSystem = true; });
    add("no display mode", 1, 1, [](RenderDeviceFaults& f) { f.failDisplayMode = true; });
    // Each bit fails one vertex-processing choice; with two bits set the third still succeeds,
    // while all three bits leave no device.
    add("hardware and mixed fail", 0, 0, [](RenderDeviceFaults& f) { f.failVertexProcessing = 0b011; });
    add("no device", 1, 1, [](RenderDeviceFaults& f) { f.failVertexProcessing = 0b111; });
    add("no back buffer", 1, 1, [](RenderDeviceFaults& f) { f.failBackBuffer = true; });
    add("no read-back surface", 1, 1, [](RenderDeviceFaults& f) { f.failOffscreenSurface = true; });
    add("old pixel shaders", 1, 1, [](RenderDeviceFaults& f) { f.caps.pixelShaderVersion = 14; });
    add("no render target", -1, 1, [](RenderDeviceFaults& f) { f.failRenderTargetAfter = 1; });
    add("no effect", 1, 1, [](RenderDeviceFaults& f) { f.failEffect = true; });
    add("no technique", 1, 1, [](RenderDeviceFaults& f) { f.failTechnique = true; });
    for (const InitCase& c : cases) {
        ClearHeadlessMessageBoxRequests();
        SetRenderDeviceFaults(c.faults);
        // Cleared so that every case runs the capability check, which otherwise happens only once.
        g_D3D.capsChecked = false;
        EXPECT_EQ(InitDirect3D(), c.result) << c.name;
        EXPECT_EQ(MessageTexts().size(), c.messages) << c.name;
        ReleaseDirect3D();
    }
}

TEST_F(InitDirect3DTest, CapabilitiesAreCheckedOnceAndSetTheTextureLimit) {
    RenderDeviceFaults f;
    f.caps.pixelShaderVersion = 11;
    f.caps.maxTextureWidth = 2048;
    f.caps.maxTextureHeight = 1024;
    SetRenderDeviceFaults(f);
    EXPECT_EQ(g_MaxTextureSize.width, kCapsDefaultTextureSide);
    // Shader version 11 is below what is needed, so the start fails with one message, yet the
    // limits are still taken from the capabilities.
    EXPECT_EQ(InitDirect3D(), 1);
    EXPECT_EQ(g_MaxTextureSize.width, 2048);
    EXPECT_EQ(g_MaxTextureSize.height, 1024);
    ASSERT_EQ(HeadlessMessageBoxRequests().size(), 1u);
    EXPECT_EQ(HeadlessMessageBoxRequests()[0].captionSjis, "\x8a\xc2\x8b\xab\x83`\x83""F\x83""b\x83N");
    ReleaseDirect3D();
    EXPECT_EQ(InitDirect3D(), 0);  // a recreation does not check again
    EXPECT_EQ(HeadlessMessageBoxRequests().size(), 1u);
}

}  // namespace

namespace {

TEST(DrawingSettingsTest, MethodChoosesFilterAndSmoothingAndTheEmoteRuntimeSwitchesTheRendererOn) {
    struct Case {
        int method, filter, smoothing;
    };
    const Case cases[] = {{0, 3, 1}, {1, 2, 1}, {2, 1, 1}, {3, 0, 0}};
    for (const Case& c : cases) {
        for (bool emote : {false, true}) {
            int32_t values[kSettingsIntegers] = {};
            // Index 8 selects the drawing method and index 13 the texture format; method 0 gives
            // filter 3 and smoothing 1, and method 3 turns both off.
            values[8] = c.method;
            values[13] = 1;  // 16-bit textures
            g_EngineSettings = ApplyEngineSettings(values);
            SetEmoteRuntimeStandIn(emote);
            ApplyDrawingSettings();
            SwitchOnDirect3DDrawingForEmote();
            EXPECT_EQ(g_PresentFilter, c.filter) << c.method;
            EXPECT_EQ(g_SmoothScaling, c.smoothing) << c.method;
            EXPECT_EQ(g_TextureFormat, D3DFMT_A4R4G4B4);
            EXPECT_EQ(g_GpuEnabled, emote ? 1 : 0) << "whatever the method, only the runtime switches it on";
        }
    }
    // Restores the runtime switch, the settings and the smoothing flag, so that later tests start
    // from defaults.
    SetEmoteRuntimeStandIn(false);
    g_EngineSettings = EngineSettings{};
    ApplyDrawingSettings();
    g_SmoothScaling = 1;
}

}  // namespace
