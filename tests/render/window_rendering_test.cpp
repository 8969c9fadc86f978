// The program run headless on a release game: layers made during the frames are composed into the
// main window's layer set and presented to the window backend, which keeps the last picture.
#include "render/window_rendering.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "core/base/object_tree.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/env_override.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"
#include "render/dirty_rect.h"
#include "tools/lib/release_game_writer.h"

namespace {

constexpr int kW = 640, kH = 480;  // the release game's logical size

uint32_t PicturePixel(int x, int y) { return 0xFF000000u | uint32_t(x * 29 + 1) << 16 | uint32_t(y * 31 + 2) << 8 | 0x77; }

int g_Pass = 0;
int g_HideAtPass = 0;

// Pass 1 puts an 8 x 6 picture at (10, 20) of "W0"; a later pass may hide the layer set.
int DrawingPass() {
    ++g_Pass;
    if (g_Pass == 1) {
        ObjectNode* node = CreateChildNode(g_LayerTree.root, "W0/pic", false, 1);
        CgLayer* l = CreateCgLayer(node);
        PixelBlock block = AllocPictureBlock(8, 6);
        auto* p = reinterpret_cast<uint32_t*>(block.get());
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) p[y * 8 + x] = PicturePixel(x, y);
        ReplaceCgPixels(l, std::move(block), 8, 6);
        SetCgX(l, 10);
        SetCgY(l, 20);
        MarkLayerDirty(node);
    }
    if (g_Pass == g_HideAtPass) NodeLayer(FindCgNode("W0", true))->visible = 0;
    return 0;
}

class WindowRenderingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        ResetHeadlessWindows();
        ASSERT_TRUE(WriteReleaseGame(game_.path()));
        g_Pass = 0;
        g_HideAtPass = 0;
        FrameStepOverrides o;
        o.taskPass = DrawingPass;
        SetFrameStepOverrides(o);
        UseTestClock(true);
        SetTestClock(0);
    }
    void TearDown() override {
        UseTestClock(false);
        SetFrameStepOverrides({});
        ForceHeadless(false);
    }
    HeadlessWindowRecord Run(int frames) {
        EnvOverride limit("QOKARI_MAX_FRAMES", std::to_string(frames).c_str());
        MainOptions o;
        o.programName = "qokari";
        o.args = {game_.path()};
        o.lockDir = locks_.path();
        EXPECT_EQ(QokariMain(o), 0);
        std::vector<HeadlessWindowRecord> windows = HeadlessWindows();
        EXPECT_EQ(windows.size(), 1u);
        return windows.empty() ? HeadlessWindowRecord{} : windows.back();
    }

    TempFolder game_;
    TempFolder locks_;
};

TEST_F(WindowRenderingTest, ComposedLayerReachesTheWindow) {
    const HeadlessWindowRecord w = Run(4);
    ASSERT_EQ(w.pictureWidth, kW);
    ASSERT_EQ(w.pictureHeight, kH);
    EXPECT_EQ(w.presentDest, (ScreenRect{0, 0, kW, kH}));
    ASSERT_EQ(w.picture.size(), size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32_t got;
            std::memcpy(&got, &w.picture[(size_t(y) * kW + x) * 4], 4);
            const bool inside = x >= 10 && x < 18 && y >= 20 && y < 26;
            ASSERT_EQ(got, inside ? PicturePixel(x - 10, y - 20) : 0u) << x << "," << y;
        }
    // Frames after the first change nothing and present nothing; repaints may add some.
    EXPECT_LT(w.presentCount, 4);
}

// A hidden layer set paints the window black on every frame: one black pixel stretched over the
// logical width rounded down to a multiple of 4, plus 4.
TEST_F(WindowRenderingTest, HiddenLayerSetPaintsTheWindowBlack) {
    g_HideAtPass = 3;
    const HeadlessWindowRecord w = Run(6);
    EXPECT_EQ(w.pictureWidth, 1);
    EXPECT_EQ(w.pictureHeight, 1);
    EXPECT_EQ(w.picture, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(w.presentDest, (ScreenRect{0, 0, (kW & ~3) + 4, kH}));
    EXPECT_GE(w.presentCount, 4);  // the first frame's picture, then black on frames 3 to 6
}

}  // namespace
