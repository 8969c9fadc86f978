// Paste and capture through the renderer on the software device.
#include "layers/effects/renderer_paste_capture.h"

#include <vector>

#include "layers/layer_operation_command.h"
#include "support/gpu_fixture.h"

namespace {

using gputest::GpuFixture;
using gputest::Unique;

// The row index is widened to size_t before it is multiplied by the width.
uint32_t At(const CgLayer* l, int x, int y) { return l->pixels()[size_t(y) * l->width + x]; }

std::vector<uint32_t> PixelsOf(const CgLayer* l) {
    return std::vector<uint32_t>(l->pixels(), l->pixels() + size_t(l->width) * l->height);
}

class RendererPasteCaptureTest : public GpuFixture {};

// The capture output takes the size of window 0. The 20 x 10 layer placed at (5, 7) appears there,
// and every other pixel is 0.
TEST_F(RendererPasteCaptureTest, CaptureDrawsTheLayerIntoAPictureOfWindowZerosSize) {
    CgLayer* first = AddLayer("first", 5, 7, 20, 10, Unique, 1);
    CgLayer* out = AddLayer("out", 0, 0, 3, 3, [](int, int) { return 0xFF123456u; }, 2, false);
    CaptureRenderToCg(FindCgNode("W0/first", false), FindCgNode("W0/out", false));
    ASSERT_EQ(out->width, Width());
    ASSERT_EQ(out->height, Height());
    for (int y = 0; y < Height(); ++y)
        for (int x = 0; x < Width(); ++x) {
            const bool inside = x >= 5 && x < 25 && y >= 7 && y < 17;
            ASSERT_EQ(At(out, x, y), inside ? Unique(x - 5, y - 7) : 0u) << x << "," << y;
        }
    EXPECT_EQ(first->width, 20);  // the source is left as it was
    EXPECT_EQ(At(first, 0, 0), Unique(0, 0));
}

TEST_F(RendererPasteCaptureTest, CaptureAppliesScaleAndOpacity) {
    CgLayer* first = AddLayer("first", 4, 4, 8, 8, [](int, int) { return 0xFF00C800u; }, 1);
    first->scaleX = 5000;  // half width
    first->opacity = 128;
    CgLayer* out = AddLayer("out", 0, 0, 1, 1, [](int, int) { return 0u; }, 2, false);
    CaptureRenderToCg(FindCgNode("W0/first", false), FindCgNode("W0/out", false));
    // Pixel (5, 6) is inside the layer at (4, 4), and at opacity 128 the channel is expected near
    // 200 * 128 / 255, which is about 100.4, within 1.
    EXPECT_NEAR(gputest::Ch(At(out, 5, 6), 1), 0xC8 * 128 / 255.0, 1.0);
    // The layer starts at column 4 and covers 4 columns once halved, so column 10 stays empty.
    EXPECT_EQ(At(out, 10, 6), 0u);  // beyond the halved width
}

TEST_F(RendererPasteCaptureTest, WithoutTheDeviceCaptureAndPasteDoNothing) {
    AddLayer("first", 0, 0, 8, 8, Unique, 1);
    CgLayer* out = AddLayer("out", 0, 0, 4, 4, [](int, int) { return 0xFF010203u; }, 2);
    // With the device released, capture and paste both return quietly: paste returns 0, the output
    // is unchanged and no message box is shown.
    ReleaseDirect3D();
    const std::vector<uint32_t> before = PixelsOf(out);
    CaptureRenderToCg(FindCgNode("W0/first", false), FindCgNode("W0/out", false));
    EXPECT_EQ(PasteSprite(FindCgNode("W0/first", false), FindCgNode("W0/out", false)), 0);
    EXPECT_EQ(out->width, 4);
    EXPECT_EQ(PixelsOf(out), before);
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(RendererPasteCaptureTest, TooWideWindowReportsAndLeavesTheOutputAlone) {
    AddLayer("first", 0, 0, 8, 8, Unique, 1);
    CgLayer* out = AddLayer("out", 0, 0, 4, 4, [](int, int) { return 0xFF010203u; }, 2, false);
    // One column above 8192 on window 0 makes the capture refuse to run.
    g_ScreenWindows[0]->logicalWidth = 8193;
    CaptureRenderToCg(FindCgNode("W0/first", false), FindCgNode("W0/out", false));
    EXPECT_EQ(out->width, 4);
    EXPECT_EQ(At(out, 0, 0), 0xFF010203u);
    ASSERT_EQ(MessageTexts().size(), 2u);  // the size box, then the error's own box
    // The first text is compared byte for byte, including the X and Y sizes it prints.
    EXPECT_EQ(MessageTexts()[0], "\x82""b\x82""f\x83T\x83""C\x83Y\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc"
                                 "\x82\xb7\x81""BX=8193, Y=64");
    const std::vector<ErrorReport> reports = GetErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 100010);
    // Besides the report with code 100010, the failure sets the quit flag.
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

TEST_F(RendererPasteCaptureTest, PasteShowsTheFirstPictureCutToTheSecondLayersSize) {
    // first is 30 x 20 at the origin, and second is 40 x 40 at (10, 10).
    AddLayer("first", 0, 0, 30, 20, Unique, 1, false);
    CgLayer* second = AddLayer("second", 10, 10, 40, 40, [](int, int) { return 0xFF0000FFu; }, 2);
    const std::vector<uint32_t> secondPixels = PixelsOf(second);
    ASSERT_EQ(PasteSprite(FindCgNode("W0/first", false), FindCgNode("W0/second", false)), 0);
    EXPECT_EQ(PixelsOf(second), secondPixels);  // only the tiles change

    AddCapture();
    ASSERT_EQ(RenderFrameGpu(), 0);
    // In second's area the frame shows first's picture from (10, 10), cut to second's 40 x 40
    // extent. Where first runs out (x >= 40 or y >= 30) the pixels are 0, not second's blue.
    for (int y = 10; y < 50; ++y)
        for (int x = 10; x < 50; ++x) {
            const bool picture = x < 40 && y < 30;
            ASSERT_EQ(Captured(x, y), picture ? Unique(x - 10, y - 10) : 0u) << x << "," << y;
        }
}

TEST_F(RendererPasteCaptureTest, FailedPasteLeavesBothPicturesAndReportsTheTexture) {
    CgLayer* first = AddLayer("first", 0, 0, 30, 20, Unique, 1, false);
    CgLayer* second = AddLayer("second", 0, 0, 40, 40, [](int, int) { return 0xFF0000FFu; }, 2);
    const std::vector<uint32_t> a = PixelsOf(first), b = PixelsOf(second);
    // failTextureAfter is set to 0 before the paste, and the paste must then fail with -1 and
    // leave both pictures as they were.
    RenderDeviceFaults f;
    f.failTextureAfter = 0;
    SetRenderDeviceFaults(f);
    EXPECT_EQ(PasteSprite(FindCgNode("W0/first", false), FindCgNode("W0/second", false)), -1);
    EXPECT_EQ(PixelsOf(first), a);
    EXPECT_EQ(PixelsOf(second), b);
    // Exactly one message box reports the failure.
    EXPECT_EQ(MessageTexts().size(), 1u);
}

TEST_F(RendererPasteCaptureTest, RegistrationInstallsBothOperations) {
    // The operation table is cleared first, so the checks show that registration is what builds
    // both entries.
    ResetCgOperations();
    EXPECT_FALSE(IsCgOperationBuilt(kOpPaste));
    EXPECT_FALSE(IsCgOperationBuilt(kOpCapture));
    RegisterRendererOperations();
    EXPECT_TRUE(IsCgOperationBuilt(kOpPaste));
    EXPECT_TRUE(IsCgOperationBuilt(kOpCapture));

    AddLayer("first", 2, 3, 4, 4, Unique, 1);
    CgLayer* out = AddLayer("out", 0, 0, 1, 1, [](int, int) { return 0u; }, 2, false);
    // The capture is called through the table with a hand-filled call. The source layer at (2, 3)
    // puts its pixel (0, 0) at (2, 3) of the output.
    CgOperationCall call;
    call.selector = kOpCapture;
    call.source = FindCgNode("W0/first", false);
    call.output = FindCgNode("W0/out", false);
    call.nameCount = 1;
    EXPECT_EQ(FindCgOperation(kOpCapture)(call), 0);
    EXPECT_EQ(At(out, 2, 3), Unique(0, 0));
    ResetCgOperations();
}

}  // namespace
