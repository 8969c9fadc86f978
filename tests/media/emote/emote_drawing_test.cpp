// Characters on the render device: the driver made with the device, the transforms against values
// worked out by hand, a character rendered into its tile and read back through the GPU frame, and a
// device rebuild that drops the characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/emote/emote_characters.h"
#include "platform/render_device/render_device.h"
#include "tests/media/emote/emote_test_support.h"
#include "tests/support/gpu_fixture.h"
#include "tools/lib/emote_recording_runtime.h"

namespace {

using emote_standin::CallsOf;
using emote_standin::GetState;
using emote_test::H;
using Calls = std::vector<std::string>;

class EmoteDrawingTest : public gputest::GpuFixture {
protected:
    EmoteDrawingTest() { startDevice = false; }
    void SetUp() override {
        GpuFixture::SetUp();
        emote_test::BindRecordingRuntime();
        ASSERT_EQ(InitDirect3D(), 0);
    }
    void TearDown() override {
        emote_test::UnbindRuntime();
        GpuFixture::TearDown();
        EXPECT_TRUE(GetState().livePlayers.empty());
    }
    static void ExpectMatrix(const Matrix4& m, const float (&want)[16], const char* what) {
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i / 4][i % 4], want[i], 1e-5f) << what << " element " << i;
    }
    static const Matrix4& Transform(RenderDevice::TransformKind kind) { return g_D3D.device->Transform(kind); }
};

TEST_F(EmoteDrawingTest, TheDriverIsMadeWithTheDeviceAndTheTransformsReset) {
    EXPECT_EQ(GetState().calls, (Calls{"2(device, 0, 0)", "110(256, 0)"}));
    EXPECT_EQ(g_EmoteDriver, 0x100u);
    // The reset transforms: offset 0, angle 0, a 1 x 1 target.
    ExpectMatrix(Transform(RenderDevice::TransformKind::kWorld), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                 "world");
    ExpectMatrix(Transform(RenderDevice::TransformKind::kView),
                 {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0.5f, 0.5f, 0.5f, 1}, "view");
    ExpectMatrix(Transform(RenderDevice::TransformKind::kProjection),
                 {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}, "projection");
}

TEST_F(EmoteDrawingTest, MatricesMatchTheirHandWorkedValues) {
    // Offset (10, 20), 90 degrees, 640 x 480: the world turns by -90 degrees; the eye sits at
    // (-10.5, -19.5, 240) looking down -z with y down; x is mirrored; the projection keeps 480/640.
    SetEmoteMatrices(10, 20, 90, 640, 480);
    ExpectMatrix(Transform(RenderDevice::TransformKind::kWorld), {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                 "world");
    ExpectMatrix(Transform(RenderDevice::TransformKind::kView),
                 {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 10.5f, -19.5f, 240, 1}, "view");
    ExpectMatrix(Transform(RenderDevice::TransformKind::kProjection),
                 {0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}, "projection");

    // A zero width or height draws into 1 x 1 (no division by zero).
    for (const auto& [w, h] : {std::pair{0.0f, 480.0f}, std::pair{640.0f, 0.0f}}) {
        SetEmoteMatrices(-3, 4, 0, w, h);
        ExpectMatrix(Transform(RenderDevice::TransformKind::kView),
                     {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, -2.5f, -3.5f, 0.5f, 1}, "view of 1 x 1");
        ExpectMatrix(Transform(RenderDevice::TransformKind::kProjection),
                     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}, "projection of 1 x 1");
    }
}

TEST_F(EmoteDrawingTest, TheGpuFrameRendersTheCharacterIntoItsTileAndReadsItBack) {
    CgLayer* chara = emote_test::AddLayer("chara");
    ASSERT_EQ(UploadLayerTexture(chara, 0, 512, 256), 0);
    EXPECT_EQ(chara->texture.tilesAcross, 1);
    EXPECT_EQ(chara->texture.columnWidths[0], Width()) << "one tile of the screen's size";
    chara->offsetX = 400;  // 1/100 pixel: 2 pixels after the halving
    chara->offsetY = -200;
    chara->scaleX = 15000;
    chara->roll = 9000;
    SetCgX(chara, 10);
    SetCgY(chara, 5);
    g_EmoteStepMs[0] = 20.0f;
    AddCapture();
    const std::string p = H(EmotePlayerOf(chara));
    GetState().calls.clear();

    ASSERT_EQ(RenderFrameGpu(), 0);
    EXPECT_EQ(GetState().calls, (Calls{"220(" + p + ", -2, -1, 0, 0)", "222(" + p + ", 1.5, 0, 0)",
                                       "224(" + p + ", -1.5708, 0, 0)", "254(" + p + ", 1.2)", "256(" + p + ")"}));
    EXPECT_EQ(g_EmoteStepMs[0], 0.0f) << "the pending step is used up";
    EXPECT_EQ(GetState().lastTargetWidth, Width());
    EXPECT_EQ(GetState().lastTargetHeight, Height());
    // x = 10 - 2 - 48 = -40, y = 5 + 1 - 32 = -26: the eye at (39.5, 26.5, 32).
    const float* v = GetState().lastView;
    EXPECT_FLOAT_EQ(v[12], -39.5f);
    EXPECT_FLOAT_EQ(v[13], 26.5f);
    EXPECT_FLOAT_EQ(v[14], 32.0f);
    EXPECT_NEAR(GetState().lastProjection[0], 64.0f / 96.0f, 1e-6f);

    // The character fills its tile, which is drawn at the origin unscaled and unturned.
    for (int y = 0; y < Height(); y += 7)
        for (int x = 0; x < Width(); x += 5) ASSERT_EQ(Captured(x, y), 0xFF20C040u) << x << "," << y;
    EXPECT_EQ(g_D3D.device->RenderTarget(), g_D3D.backBuffer) << "the frame's target is current again";

    // Without a pending step the player is drawn without advancing.
    GetState().calls.clear();
    ASSERT_EQ(RenderFrameGpu(), 0);
    EXPECT_TRUE(CallsOf(254).empty());
    EXPECT_EQ(CallsOf(256).size(), 1u);
}

TEST_F(EmoteDrawingTest, ARebuiltDeviceDropsTheCharactersAndMakesANewDriver) {
    CgLayer* chara = emote_test::AddLayer("chara");
    ASSERT_EQ(UploadLayerTexture(chara, 0, 512, 256), 0);
    AddCapture();
    const std::string p = H(EmotePlayerOf(chara));
    GetState().calls.clear();
    g_DeviceResetRequest = 1;
    ASSERT_EQ(RenderFrameGpu(), 0);
    EXPECT_EQ(GetState().calls, (Calls{"202(" + p + ")", "102(256)", "2(device, 0, 0)", "110(256, 0)"}));
    EXPECT_EQ(chara->emotePlayer, nullptr);
    EXPECT_EQ(chara->drawKind(), kDrawProcessor);
    EXPECT_EQ(emote_test::SlotsHolding(chara), 0);
}

}  // namespace
