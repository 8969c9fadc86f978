// The software render device: exact copies, coverage without gaps or overlaps, bilinear sampling,
// the blend operations against float formulas, the effect passes, 16-bit textures and the faults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "platform/render_device/render_device.h"

namespace {

constexpr int kW = 40, kH = 30;

// Byte c of a packed pixel counted from the low end; with the A8R8G8B8 layout, 0 is blue, 1 green,
// 2 red and 3 alpha.
int Ch(uint32_t p, int c) { return (p >> (8 * c)) & 255; }

// Opaque pixel with red = x, green = y and blue = (7x + y) mod 256, so each texel in a small
// texture has its own value; Unique(2, 3) is 0xFF020311.
uint32_t Unique(int x, int y) { return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t((x * 7 + y) & 255); }

class RenderDeviceTest : public ::testing::Test {
protected:
    // Faults are cleared before the system and the 40 x 30 device are made, so a fault left by
    // another test cannot fail setup.
    void SetUp() override {
        SetRenderDeviceFaults({});
        system = RenderSystem::Create();
        ASSERT_TRUE(system);
        PresentParameters p;
        p.backBufferWidth = kW;
        p.backBufferHeight = kH;
        ASSERT_EQ(system->CreateDevice(0, VertexProcessing::kHardware, p, &device), D3D_OK);
        // Stage 0 selects the texture for both of its operations and stage 1 is disabled, so pixel
        // values in these tests come from the texture.
        device->SetTextureStageState(0, {StageOp::kSelectTexture, StageOp::kSelectTexture, 0});
        device->SetTextureStageState(1, {StageOp::kDisable, StageOp::kDisable, 0});
    }
    // Faults are process-wide, so they are reset here as well, or a fault set by one test would
    // reach the next.
    void TearDown() override { SetRenderDeviceFaults({}); }

    // Fills level 0 row by row, with index y * w + x, from fn.
    std::unique_ptr<RenderTexture> Texture(int w, int h, uint32_t (*fn)(int, int)) {
        auto t = device->CreateTexture(w, h, D3DFMT_A8R8G8B8, true);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) t->level0.pixels[size_t(y) * w + x] = fn(x, y);
        return t;
    }
    // A quad over [x0, x1) x [y0, y1) in pixel-centre terms (corners half a pixel to the top-left).
    void Draw(double x0, double y0, double x1, double y1, uint32_t diffuse = 0xFFFFFFFFu) {
        QuadVertex q[4];
        // Vertices go top-left, top-right, bottom-left, bottom-right, the strip order the device
        // draws as one rectangle, with uv running from 0 to 1 across them.
        const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
        const float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) {
            q[k].x = float(xs[k] - 0.5);
            q[k].y = float(ys[k] - 0.5);
            q[k].diffuse = diffuse;
            // Every uv set of the vertex gets the same coordinates, so any stage reading its own
            // set sees the same mapping.
            for (auto& uv : q[k].uv) {
                uv[0] = us[k];
                uv[1] = vs[k];
            }
        }
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawQuadStrip(q), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }
    // Reads the back buffer row-major with a stride of kW.
    uint32_t At(int x, int y) const { return device->BackBuffer()->pixels[size_t(y) * kW + x]; }

    std::unique_ptr<RenderSystem> system;
    std::unique_ptr<RenderDevice> device;
};

TEST_F(RenderDeviceTest, UnscaledQuadAtIntegerPositionCopiesTheTextureExactly) {
    auto tex = Texture(16, 8, Unique);
    device->SetTexture(0, tex.get());
    // Blending is off with One and Zero factors, so the drawn texels replace the cleared colour.
    device->SetBlendState({false, BlendFactor::kOne, BlendFactor::kZero, BlendOp::kAdd});
    device->Clear(0x12345678u);
    // Corners land on 4.5..20.5 and 6.5..14.5, so pixel centres 5..20 and 7..14 are covered: 16 x
    // 8, exactly the texture.
    Draw(5, 7, 21, 15);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= 5 && x < 21 && y >= 7 && y < 15;
            ASSERT_EQ(At(x, y), inside ? Unique(x - 5, y - 7) : 0x12345678u) << x << "," << y;
        }
}

TEST_F(RenderDeviceTest, QuadsThatShareEdgesCoverEachPixelOnce) {
    // Additive half-grey quads: a pixel drawn twice would read 0x80 + 0x80.
    auto tex = Texture(4, 4, [](int, int) { return 0xFF404040u; });
    device->SetTexture(0, tex.get());
    // Additive blending with One and One, so a pixel covered twice would show 0x80 instead of
    // 0x40.
    device->SetBlendState({true, BlendFactor::kOne, BlendFactor::kOne, BlendOp::kAdd});
    device->Clear(0);
    // A 3 x 3 grid of quads with fractional shared edges, plus the diagonal of each strip.
    const double xs[4] = {2.3, 9.7, 17.5, 25.25}, ys[4] = {1.6, 8.5, 14.2, 22.75};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) Draw(xs[i], ys[j], xs[i + 1], ys[j + 1]);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Pixel centre (x, y) lies in [x0 - 0.5, x1 - 0.5) of the union.
            const bool inside = x >= xs[0] - 0.5 && x < xs[3] - 0.5 && y >= ys[0] - 0.5 && y < ys[3] - 0.5;
            ASSERT_EQ(Ch(At(x, y), 0), inside ? 0x40 : 0) << x << "," << y;
        }
}

TEST_F(RenderDeviceTest, RectanglesAndTheirTwoTrianglesCoverTheSamePixels) {
    // Corners in the strip order (top-left, top-right, bottom-left, bottom-right) are drawn as one
    // rectangle; the order (top-left, bottom-left, top-right, bottom-right) as two triangles.
    auto tex = Texture(8, 8, Unique);
    device->SetTexture(0, tex.get());
    device->SetBlendState({true, BlendFactor::kOne, BlendFactor::kOne, BlendOp::kAdd});
    // These corners are used as given, without the half-pixel shift, so covered centres are x
    // 3..30 and y 2..21.
    const float xs[2] = {2.5f, 30.25f}, ys[2] = {1.75f, 21.5f};
    std::vector<uint32_t> pictures[2];
    for (int run = 0; run < 2; ++run) {
        device->Clear(0);
        QuadVertex q[4];
        for (int k = 0; k < 4; ++k) {
            // Run 0 takes cx from bit 0 of k (strip order); run 1 swaps the roles, giving the
            // column order drawn as two triangles.
            const int cx = run == 0 ? (k & 1) : (k >> 1), cy = run == 0 ? (k >> 1) : (k & 1);
            q[k].x = xs[cx];
            q[k].y = ys[cy];
            q[k].uv[0][0] = float(cx);
            q[k].uv[0][1] = float(cy);
        }
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawQuadStrip(q), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        // The back buffer is copied for each run so both pictures can be compared afterwards.
        pictures[run] = device->BackBuffer()->pixels;
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= 2.5 && x < 30.25 && y >= 1.75 && y < 21.5;
            EXPECT_EQ(pictures[0][size_t(y) * kW + x] != 0, inside) << x << "," << y;
        }
}

TEST_F(RenderDeviceTest, DoubledQuadSamplesBetweenTexelsBilinearly) {
    auto tex = Texture(2, 1, [](int x, int) { return x == 0 ? 0xFF000000u : 0xFFC8C8C8u; });
    device->SetTexture(0, tex.get());
    // Replace blending, so the green channel read back is the sampled value alone.
    device->SetBlendState({false, BlendFactor::kOne, BlendFactor::kZero, BlendOp::kAdd});
    Draw(0, 0, 4, 1);
    // Texel centres map to x = 0.5 and 2.5; pixel centres 0..3 read at texel positions -0.25,
    // 0.25, 0.75, 1.25, clamped at the edges.
    const double expect[4] = {0, 0.25 * 200, 0.75 * 200, 200};
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(Ch(At(x, 0), 1), expect[x], 1.0) << x;
}

struct BlendCase {
    const char* name;
    BlendState state;
    // Takes source colour s, source alpha sa and destination d, each scaled to 0..1, and gives the
    // expected channel on the same scale.
    double (*formula)(double s, double sa, double d);  // per colour channel in 0..1
};

TEST_F(RenderDeviceTest, BlendOperationsFollowTheirFormulasWithinOne) {
    using F = BlendFactor;
    const BlendCase cases[] = {
        {"alpha", {true, F::kSrcAlpha, F::kInvSrcAlpha, BlendOp::kAdd}, [](double s, double a, double d) { return s * a + d * (1 - a); }},
        {"add", {true, F::kSrcAlpha, F::kOne, BlendOp::kAdd}, [](double s, double a, double d) { return std::min(1.0, s * a + d); }},
        {"revsub", {true, F::kSrcAlpha, F::kOne, BlendOp::kRevSubtract}, [](double s, double a, double d) { return std::max(0.0, d - s * a); }},
        {"multiply", {true, F::kZero, F::kSrcColor, BlendOp::kAdd}, [](double s, double, double d) { return s * d; }},
        {"screen", {true, F::kInvDestColor, F::kOne, BlendOp::kAdd}, [](double s, double, double d) { return std::min(1.0, s * (1 - d) + d); }},
        {"max", {true, F::kOne, F::kOne, BlendOp::kMax}, [](double s, double, double d) { return std::max(s, d); }},
        {"min", {true, F::kOne, F::kOne, BlendOp::kMin}, [](double s, double, double d) { return std::min(s, d); }},
        {"exclusion", {true, F::kInvDestColor, F::kInvSrcColor, BlendOp::kAdd}, [](double s, double, double d) { return std::min(1.0, s * (1 - d) + d * (1 - s)); }},
    };
    // The sources include alpha 0x00 and 0x10, which test the near-transparent end of each
    // formula.
    const uint32_t sources[] = {0x80FF8010u, 0xFF204060u, 0x10E0C0A0u, 0x00FFFFFFu};
    const uint32_t dest = 0xC0306090u;
    for (const BlendCase& c : cases) {
        for (uint32_t src : sources) {
            // The lambda is converted to a plain function pointer, so it cannot capture src; the
            // static is set before each Texture call instead.
            static uint32_t s_src;
            s_src = src;
            auto tex = Texture(1, 1, [](int, int) { return s_src; });
            device->SetTexture(0, tex.get());
            device->SetBlendState(c.state);
            device->Clear(dest);
            Draw(3, 3, 4, 4);
            for (int ch = 0; ch < 3; ++ch) {
                // Only the three colour channels are checked; the expected value is scaled back to
                // 0..255 and may be off by one.
                const double want = c.formula(Ch(src, ch) / 255.0, Ch(src, 3) / 255.0, Ch(dest, ch) / 255.0) * 255.0;
                EXPECT_NEAR(Ch(At(3, 3), ch), want, 1.0) << c.name << " src " << std::hex << src << " ch " << ch;
            }
        }
    }
}

TEST_F(RenderDeviceTest, EffectPassesCrossFadeAndRevealThroughTheRule) {
    auto a = Texture(1, 1, [](int, int) { return 0xFF2040F0u; });
    auto b = Texture(1, 1, [](int, int) { return 0x80C08010u; });
    device->SetTexture(0, a.get());
    device->SetTexture(1, b.get());
    device->SetBlendState({false, BlendFactor::kOne, BlendFactor::kZero, BlendOp::kAdd});
    ASSERT_EQ(device->BeginEffectPass(0), D3D_OK);
    // With these parameters the colour is a x 0.75 + b x 0.25 and the alpha is scaled by 0.5, so
    // the alpha is (191.25 + 32) x 0.5, about 112.
    device->SetEffectParameters({0.5f, 0.25f, 0.0f});
    Draw(0, 0, 1, 1);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(Ch(At(0, 0), ch), Ch(0xFF2040F0u, ch) * 0.75 + Ch(0x80C08010u, ch) * 0.25, 1.0);
    EXPECT_NEAR(Ch(At(0, 0), 3), (255 * 0.75 + 128 * 0.25) * 0.5, 1.0);
    ASSERT_EQ(device->EndEffectPass(), D3D_OK);

    // Rule red 0xC0: alpha = saturate((F - 0.5 x 192/255) x F2).
    ASSERT_EQ(device->BeginEffectPass(1), D3D_OK);
    for (float fade : {0.1f, 0.5f, 0.6f, 0.7f}) {
        // Traced: a fade of 0.1 gives a negative value and alpha 0; 0.5 gives 0.124 x 4, about
        // 126; 0.6 gives about 228; 0.7 clamps to 255. The colour stays that of texture a
        // throughout.
        device->SetEffectParameters({1.0f, fade, 4.0f});
        Draw(0, 0, 1, 1);
        const double k = std::clamp((fade - 0.5 * 192 / 255.0) * 4.0, 0.0, 1.0);
        EXPECT_NEAR(Ch(At(0, 0), 3), 255 * k, 1.0) << fade;
        EXPECT_EQ(At(0, 0) & 0xFFFFFF, 0x2040F0u);
    }
    ASSERT_EQ(device->EndEffectPass(), D3D_OK);
}

TEST_F(RenderDeviceTest, SixteenBitTexturesKeepTheAverageWhenDithered) {
    RenderSurface src;
    src.width = 32;
    src.height = 32;
    // The 4-bit levels are multiples of 17, so 0x77 (119) and 0x88 (136) lie on either side of
    // 0x83 (131).
    src.pixels.assign(32 * 32, 0xFF808080u | 0x00000003u);  // blue 0x83: between two 4-bit levels
    auto tex = device->CreateTexture(32, 32, D3DFMT_A4R4G4B4, true);
    // With the last argument true, the level 0 pixels are filled dithered; their blue average must
    // stay within one of 131 while each pixel sits on a 4-bit level.
    ASSERT_EQ(RenderDevice::LoadSurfaceFromSurface(src, &tex->level0, true), D3D_OK);
    double sum = 0;
    for (uint32_t p : tex->level0.pixels) {
        EXPECT_EQ(Ch(p, 0) % 17, 0);
        sum += Ch(p, 0);
    }
    EXPECT_NEAR(sum / (32 * 32), 0x83, 1.0);
    ASSERT_EQ(RenderDevice::LoadSurfaceFromSurface(src, &tex->level0, false), D3D_OK);
    // Without dithering every pixel takes 136, since 131 is 5 from 136 but 12 from 119.
    EXPECT_EQ(Ch(tex->level0.pixels[0], 0), 0x88);  // rounded to the nearest level
}

TEST_F(RenderDeviceTest, RowBandsDrawTheSamePicture) {
    // Scaled, turned and blended quads drawn on one band and on four give the same bytes.
    auto tex = Texture(16, 16, Unique);
    device->SetTexture(0, tex.get());
    device->SetBlendState({true, BlendFactor::kSrcAlpha, BlendFactor::kInvSrcAlpha, BlendOp::kAdd});
    std::vector<uint32_t> pictures[2];
    for (int run = 0; run < 2; ++run) {
        // One band in run 0 and four in run 1; the three overlapping alpha-blended draws must give
        // identical bytes either way.
        device->SetBandCount(run == 0 ? 1 : 4);
        device->Clear(0xFF102030u);
        QuadVertex q[4];
        const float xs[4] = {3.3f, 31.7f, 8.1f, 36.5f}, ys[4] = {2.2f, 6.9f, 24.4f, 28.8f};
        for (int k = 0; k < 4; ++k) {
            q[k].x = xs[k];
            q[k].y = ys[k];
            q[k].uv[0][0] = float(k & 1);
            q[k].uv[0][1] = float(k >> 1);
        }
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(device->DrawQuadStrip(q), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        pictures[run] = device->BackBuffer()->pixels;
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    // Pixel (20, 15) lies inside the turned quad, so it must differ from the cleared colour.
    EXPECT_NE(pictures[0][size_t(15) * kW + 20], 0xFF102030u);  // something was drawn
}

// Vertices far outside the surface (scripts may place and scale layers anywhere in the 32-bit range,
// and floats reach further): a quad that spans the whole surface fills it on both the rectangle and
// the triangle paths, and one entirely outside draws nothing.
TEST_F(RenderDeviceTest, FarVerticesCoverOrMissTheSurfaceWhole) {
    auto tex = Texture(4, 4, [](int, int) { return 0xFF336699u; });
    device->SetTexture(0, tex.get());
    device->SetBlendState({false, BlendFactor::kOne, BlendFactor::kZero, BlendOp::kAdd});
    const float huge = 1e30f, big = 2147483647.0f;
    struct Case {
        float x0, y0, x1, y1;
        bool triangles, covers;
    };
    // Each case gives the corners, whether to use the triangle vertex order, and whether the whole
    // surface should be covered; cases that do not cover lie wholly beyond one edge.
    const Case cases[] = {
        {-huge, -huge, huge, huge, false, true}, {-huge, -huge, huge, huge, true, true},
        {-big, -big, big, big, false, true},     {-big, -big, big, big, true, true},
        {-big, -3.5f, big, 7.25f, true, true},   {big / 2, big / 2, big, big, true, false},
        {-huge, big, huge, huge, true, false},   {-big, -big, -big / 2, big, false, false},
    };
    for (const Case& c : cases) {
        device->Clear(0);
        QuadVertex q[4];
        for (int k = 0; k < 4; ++k) {
            // The same corner-to-vertex mapping as the rectangle test: triangles swap which bit of
            // k picks x and which picks y.
            const int cx = c.triangles ? (k >> 1) : (k & 1), cy = c.triangles ? (k & 1) : (k >> 1);
            q[k].x = cx ? c.x1 : c.x0;
            q[k].y = cy ? c.y1 : c.y0;
            q[k].uv[0][0] = float(cx);
            q[k].uv[0][1] = float(cy);
        }
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawQuadStrip(q), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        const bool band = c.y0 == -3.5f;  // centres 0 to 7 only
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Covering cases must fill every pixel with the texture colour and all others must
                // leave the clear value of 0, with no partial rows or columns.
                const bool inside = c.covers && (!band || y <= 7);
                ASSERT_EQ(At(x, y), inside ? 0xFF336699u : 0u)
                    << c.x0 << "," << c.y0 << " " << c.triangles << " at " << x << "," << y;
            }
    }
}

TEST(RenderDeviceFaultsTest, FaultsReachTheirSteps) {
    RenderDeviceFaults f;
    f.failCreateSystem = true;
    SetRenderDeviceFaults(f);
    // With failCreateSystem set, Create returns an empty pointer.
    EXPECT_FALSE(RenderSystem::Create());

    f = {};
    f.failVertexProcessing = 0b011;  // hardware and mixed fail, software works
    SetRenderDeviceFaults(f);
    auto sys = RenderSystem::Create();
    PresentParameters p;
    p.backBufferWidth = 8;
    p.backBufferHeight = 8;
    std::unique_ptr<RenderDevice> dev;
    EXPECT_NE(sys->CreateDevice(0, VertexProcessing::kHardware, p, &dev), D3D_OK);
    EXPECT_NE(sys->CreateDevice(0, VertexProcessing::kMixed, p, &dev), D3D_OK);
    ASSERT_EQ(sys->CreateDevice(0, VertexProcessing::kSoftware, p, &dev), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);

    f = {};
    f.deviceLost = true;
    // The first texture made after this succeeds and the second fails, as the calls at the end
    // check.
    f.failTextureAfter = 1;
    SetRenderDeviceFaults(f);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);  // made before the loss
    std::unique_ptr<RenderDevice> fresh;
    // A device made after the loss is not affected by it and reports OK.
    ASSERT_EQ(sys->CreateDevice(0, VertexProcessing::kHardware, p, &fresh), D3D_OK);
    EXPECT_EQ(fresh->TestCooperativeLevel(), D3D_OK);
    EXPECT_TRUE(fresh->CreateTexture(4, 4, D3DFMT_A8R8G8B8, false));
    EXPECT_FALSE(fresh->CreateTexture(4, 4, D3DFMT_A8R8G8B8, false));
    // Faults are reset here because this plain test has no fixture TearDown.
    SetRenderDeviceFaults({});
}

}  // namespace
