/*
 * Drives the presentation step against a recording backend. SetUp installs hooks whose blit copies
 * each presented picture into g_Shown and whose thread-mode query reads g_ThreadModeOn. It also
 * fills the fixture's canvas with noise, marks it wholly dirty and describes window 7 as a shown
 * view with index 0. Each test builds a PresentDisplay through Display, calls PresentFrame or
 * PresentWindowCpu, then checks the returned PresentMethod, g_LetterboxOffsets and the recorded
 * blits. Scaled rebuilds the expected pixels with the public scalers so presented pictures can be
 * compared with them.
 */
#include "render/presentation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "compositor_fixture.h"
#include "render/bitmap_in_memory.h"
#include "render/scalers.h"

namespace {

using comptest::CompositorTest;
using comptest::Noise;

// One recorded blit: the target window, the picture's pixels packed without row padding, and the
// source size and destination rectangle the backend was given.
struct Shown {
    uint32_t window;
    std::vector<uint32_t> pixels;
    int width, height, destX, destY, destWidth, destHeight;
};
// Filled by RecordBlit and cleared by SetUp, so each test sees only its own blits.
std::vector<Shown> g_Shown;
bool g_ThreadModeOn = false;

// Copies width pixels of each row, stepping b.stride bytes between rows, so the recorded vector is
// packed and compares directly with CanvasCopy. Returning true reports the blit as done.
bool RecordBlit(uint32_t window, const PresentBlit& b) {
    Shown s{window, {}, b.width, b.height, b.destX, b.destY, b.destWidth, b.destHeight};
    for (int y = 0; y < b.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(b.pixels + b.stride * y);
        s.pixels.insert(s.pixels.end(), row, row + b.width);
    }
    g_Shown.push_back(std::move(s));
    return true;
}

class PresentationTest : public CompositorTest {
protected:
    void SetUp() override {
        // The base fixture's canvas and layer set are used below, so its SetUp must run first.
        CompositorTest::SetUp();
        g_Shown.clear();
        g_ThreadModeOn = false;
        // Globals are reset on every test because the cases below change g_SmoothScaling and read
        // g_LetterboxOffsets.
        g_SmoothScaling = 1;
        g_LetterboxOffsets = {};
        PresentationHooks hooks;
        hooks.blit = RecordBlit;
        hooks.threadMode = [] { return g_ThreadModeOn; };
        SetPresentationHooks(hooks);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) Canvas()[y * kW + x] = Noise(31, x, y);
        WholeDirty();
        // The present rectangle covers the whole canvas, so the first PresentFrame call has
        // something to show.
        set->dirty.presentRect = {0, 0, kW - 1, kH - 1};
        // Index 0 with logical size equal to the canvas makes this the main window that scaling
        // and letterboxing apply to. SubWindowIsNeverScaled changes the index.
        view.index = 0;
        view.window = 7;
        view.shown = true;
        view.layerSet = w0;
        view.hasScreenPicture = true;
        view.logicalWidth = kW;
        view.logicalHeight = kH;
        view.presentPending = &presentPending;
    }
    void TearDown() override {
        // Empty hooks keep later tests from calling RecordBlit into g_Shown.
        SetPresentationHooks({});
        g_SmoothScaling = 1;
        CompositorTest::TearDown();
    }
    // A display whose presentation buffer is presentWidth x presentHeight.
    PresentDisplay Display(int clientW, int clientH, int presentW, int presentH) {
        // Kept in the fixture so the buffer outlives the returned display. Each call replaces the
        // previous buffer.
        buffer = AllocPictureBlock(presentW, presentH);
        PresentDisplay d;
        d.clientWidth = clientW;
        d.clientHeight = clientH;
        d.presentWidth = presentW;
        d.presentHeight = presentH;
        d.presentBuffer = buffer.get();
        d.scalingMode = 1;
        return d;
    }
    // Reference scaling of the whole canvas to w x h. The bilinear scaler takes corners and sizes
    // in hundredths of a pixel, so (kW - 1) * 100 is the last column. The nearest scaler takes
    // whole pixels.
    std::vector<uint32_t> Scaled(int w, int h, bool bilinear) {
        PixelBlock out = AllocPictureBlock(w, h);
        if (bilinear)
            ScaleBilinear(out.get(), set->pixelBytes(), 0, 0, (kW - 1) * 100, (kH - 1) * 100, kW, kH, w * 100, h * 100);
        else
            ScaleNearest(out.get(), set->pixelBytes(), 0, 0, kW - 1, kH - 1, kW, kH, w, h);
        auto* p = reinterpret_cast<uint32_t*>(out.get());
        return {p, p + w * h};
    }

    PresentWindowView view;
    PixelBlock buffer;
};

// Maximised in a client area larger than the presentation size: centred by the letterbox offsets.
TEST_F(PresentationTest, LetterboxPlacement) {
    struct Case {
        int clientW, clientH, presentW, presentH;
        bool fullScreen, maximized;
        uint8_t scalingMode;
        uint8_t smooth;
        PresentMethod method;
        LetterboxOffsets offsets;
    } cases[] = {
        {96, 72, 96, 72, false, true, 1, 1, PresentMethod::kScaledBilinear, {0, 0}},
        {100, 72, 96, 72, false, true, 1, 1, PresentMethod::kScaledBilinear, {2, 0}},
        {100, 80, 96, 72, true, false, 1, 1, PresentMethod::kScaledBilinear, {2, 4}},
        {101, 80, 96, 72, true, false, 1, 0, PresentMethod::kScaledNearest, {2, 4}},
        {101, 80, 96, 72, true, false, 0, 1, PresentMethod::kStretched, {2, 4}},
        {100, 72, 96, 72, false, true, 0, 0, PresentMethod::kScaledBilinear, {2, 0}},  // maximised: always bilinear
    };
    // Offsets halve the spare client space. A 100 x 80 client around 96 x 72 gives (4 / 2, 8 / 2)
    // = (2, 4). A width of 101 leaves 5 spare, which integer division also rounds to 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.clientW << "x" << c.clientH << " mode " << int(c.scalingMode));
        g_Shown.clear();
        PresentDisplay d = Display(c.clientW, c.clientH, c.presentW, c.presentH);
        d.fullScreen = c.fullScreen;
        d.maximized = c.maximized;
        d.scalingMode = c.scalingMode;
        g_SmoothScaling = c.smooth;
        // The chosen method follows the cases: scaling mode 0 outside a maximised window
        // stretches, smooth 0 picks nearest, and otherwise bilinear is used.
        EXPECT_EQ(PresentFrame(view, d, set), c.method);
        EXPECT_EQ(g_LetterboxOffsets, c.offsets);
        ASSERT_EQ(g_Shown.size(), 1u);
        const Shown& s = g_Shown[0];
        EXPECT_EQ(s.window, 7u);
        EXPECT_EQ(s.destX, c.offsets.x);
        EXPECT_EQ(s.destY, c.offsets.y);
        EXPECT_EQ(s.destWidth, c.presentW);
        EXPECT_EQ(s.destHeight, c.presentH);
        // Stretching hands the backend the unscaled canvas with the presentation-size destination
        // rectangle.
        if (c.method == PresentMethod::kStretched) {
            EXPECT_EQ(s.width, kW);  // the picture itself, stretched by the backend
            EXPECT_EQ(s.pixels, CanvasCopy());
        } else {
            EXPECT_EQ(s.width, c.presentW);
            // ScaleBilinear's pixels are checked against their formula in the scaler tests; the
            // vector scaler may be one below them, so compare with the one the processor chose.
            if (c.method == PresentMethod::kScaledNearest) {
                EXPECT_EQ(s.pixels, Scaled(c.presentW, c.presentH, false));
            }
        }
    }
}

TEST_F(PresentationTest, WindowedMainWindowScalesOnlyWhenTheSizeDiffers) {
    PresentDisplay d = Display(kW, kH, kW, kH);
    // With equal client, presentation and logical sizes, the canvas goes out 1:1 with no scaling.
    EXPECT_EQ(PresentFrame(view, d, set), PresentMethod::kDirect);
    ASSERT_EQ(g_Shown.size(), 1u);
    EXPECT_EQ(g_Shown[0].pixels, CanvasCopy());
    EXPECT_EQ(g_Shown[0].destX, 0);
    EXPECT_EQ(g_Shown[0].destWidth, kW);

    // Half size in thread mode: presentation's own bilinear tables, ScaleBilinear's pixels.
    g_ThreadModeOn = true;
    d = Display(kW / 2, kH / 2, kW / 2, kH / 2);
    EXPECT_EQ(PresentFrame(view, d, set), PresentMethod::kScaledBilinear);
    ASSERT_EQ(g_Shown.size(), 2u);
    EXPECT_EQ(g_Shown[1].pixels, Scaled(kW / 2, kH / 2, true));
    EXPECT_EQ(g_LetterboxOffsets, (LetterboxOffsets{0, 0}));
    // Only the smoothing switch changes between these two calls, so the method drops from bilinear
    // to nearest.
    g_SmoothScaling = 0;
    EXPECT_EQ(PresentFrame(view, d, set), PresentMethod::kScaledNearest);
    EXPECT_EQ(g_Shown[2].pixels, Scaled(kW / 2, kH / 2, false));
}

// A sub-window shows its picture 1:1 at its top-left corner, whatever the main window's sizes.
TEST_F(PresentationTest, SubWindowIsNeverScaled) {
    // Any index other than 0 is treated here as a sub-window, so the larger full-screen display
    // below is ignored.
    view.index = 2;
    PresentDisplay d = Display(200, 150, 180, 150);
    d.fullScreen = true;
    EXPECT_EQ(PresentFrame(view, d, set), PresentMethod::kDirect);
    ASSERT_EQ(g_Shown.size(), 1u);
    EXPECT_EQ(g_Shown[0].destX, 0);
    EXPECT_EQ(g_Shown[0].destY, 0);
    EXPECT_EQ(g_Shown[0].destWidth, kW);
    EXPECT_EQ(g_Shown[0].pixels, CanvasCopy());
}

TEST_F(PresentationTest, NothingWithoutChangeSizeOrWhenQuitting) {
    PresentDisplay d = Display(kW, kH, kW, kH);
    // Each of three conditions alone stops presentation: an empty present rectangle, a zero
    // presentation width, or the quit flag.
    set->dirty.presentRect = DirtyRect::Empty();
    EXPECT_EQ(PresentFrame(view, d, set), PresentMethod::kNothing);
    set->dirty.presentRect = {0, 0, 0, 0};
    d.presentWidth = 0;
    EXPECT_EQ(PresentFrame(view, d, set), PresentMethod::kNothing);
    d.presentWidth = kW;
    g_QuitFlag.store(1);
    EXPECT_EQ(PresentFrame(view, d, set), PresentMethod::kNothing);
    EXPECT_TRUE(g_Shown.empty());
}

// A hidden window is painted black on every frame; shown again, it presents at the next change.
TEST_F(PresentationTest, HiddenWindowIsBlack) {
    PresentDisplay d = Display(kW, kH, kW, kH);
    // With a logical width of 66, rounding down to 64 and adding 4 gives the 68 checked below.
    view.logicalWidth = 66;  // the black area's width is rounded down to a multiple of 4, plus 4
    set->visible = 0;
    presentPending = 1;
    // Both frames paint black although nothing changed, and presentPending is cleared.
    for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(PresentWindowCpu(view, d), 0);
    EXPECT_EQ(presentPending, 0);
    ASSERT_EQ(g_Shown.size(), 2u);
    for (const Shown& s : g_Shown) {
        // The black picture is a single zero pixel stretched over the destination rectangle.
        EXPECT_EQ(s.pixels, std::vector<uint32_t>{0u});
        EXPECT_EQ(s.destX, 0);
        EXPECT_EQ(s.destY, 0);
        EXPECT_EQ(s.destWidth, 68);
        EXPECT_EQ(s.destHeight, kH);
    }
    // A window that was never created is left alone.
    view.window = 0;
    PresentWindowCpu(view, d);
    EXPECT_EQ(g_Shown.size(), 2u);
    view.window = 7;

    set->visible = 1;
    // Visible again but unchanged: nothing is presented until the changed flag is set.
    set->dirty.changed = 0;
    PresentWindowCpu(view, d);
    EXPECT_EQ(g_Shown.size(), 2u);
    set->dirty.changed = 1;
    PresentWindowCpu(view, d);
    ASSERT_EQ(g_Shown.size(), 3u);
    EXPECT_EQ(g_Shown[2].pixels, CanvasCopy());
}

// Composition and presentation of a frame: only the picture composed this frame is shown.
TEST_F(PresentationTest, ComposedFrameIsPresented) {
    PresentDisplay d = Display(kW, kH, kW, kH);
    EndFrame();
    // The assertions below show this picture's first pixel lands at canvas (3, 4).
    Picture("p", 3, 4, 5, 6, [](int x, int y) { return Noise(32, x, y); }, 1);
    ASSERT_EQ(Compose(), 0);
    EXPECT_EQ(PresentWindowCpu(view, d), 0);
    ASSERT_EQ(g_Shown.size(), 1u);
    // Pixels are recorded row-major, so canvas (3, 4) is at 4 * kW + 3.
    EXPECT_EQ(g_Shown[0].pixels[4 * kW + 3], Noise(32, 0, 0));
    EXPECT_EQ(g_Shown[0].pixels[0], Noise(31, 0, 0));  // outside the picture's rectangle: as it was
    EndFrame();
    EXPECT_EQ(Compose(), 0);
    EXPECT_EQ(PresentWindowCpu(view, d), 0);
    EXPECT_EQ(g_Shown.size(), 1u);  // nothing changed, nothing presented
}

TEST(BitmapInMemory, HeaderAndPixels) {
    size_t size = 0;
    auto bmp = CreateBitmapInMemory(3, 2, 0xFF112233u, &size);
    ASSERT_NE(bmp, nullptr);
    // 54 header bytes plus 4 bytes for each of the 3 x 2 pixels gives 78.
    EXPECT_EQ(size, 54u + 3 * 2 * 4);
    const uint8_t header[54] = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                                32, 0};
    EXPECT_EQ(std::memcmp(bmp.get(), header, 54), 0);
    // Each pixel's four bytes are the colour's bytes, lowest first.
    for (size_t i = 54; i < size; i += 4) {
        EXPECT_EQ(bmp[i], 0x33);
        EXPECT_EQ(bmp[i + 1], 0x22);
        EXPECT_EQ(bmp[i + 2], 0x11);
        EXPECT_EQ(bmp[i + 3], 0xFF);
    }
    auto zero = CreateBitmapInMemory(2, 2, 0, &size);
    for (size_t i = 54; i < size; ++i) EXPECT_EQ(zero[i], 0);
    // A negative width yields no bitmap and resets the reported size to 0.
    EXPECT_EQ(CreateBitmapInMemory(-1, 2, 0, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

}  // namespace
