// The demo game as the build makes it: started headless from its pack, it shows its background and
// its light as layers and raises no report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "core/base/object_tree.h"
#include "core/threads/frame_state.h"
#include "core/windows/screen_window.h"
#include "core/errors/error_report.h"
#include "demo/demo_assets.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/env_override.h"
#include "platform/input/input_source.h"
#include "platform/input/virtual_key_table.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"
#include "script/task_scheduler.h"

namespace {
struct Bgra {
    int b, g, r, a;
};

// What the main window looked like after each frame of the F-key run.
struct FrameLook {
    uint8_t fullScreen;
    ScreenRect client;
    int32_t presentWidth;
};
std::vector<FrameLook>& Looks() {
    static std::vector<FrameLook> looks;
    return looks;
}

int g_SecondPressFrame = 12;

// The player holds F in frames 3 and 12 (seen by the snapshot of the next frame), with the main
// window active; after each pass the main window's state is recorded.
int PassPressingF() {
    const uint64_t frame = g_FramePacing.frameCounter;
    ScreenWindow* main = g_ScreenWindows[0];
    if (main) main->active = 1;
    SetHeadlessKeyDown('F', frame == 3 || frame == static_cast<uint64_t>(g_SecondPressFrame));
    RunTaskTree(g_TaskTree.root);
    if (main) Looks().push_back({g_Display.fullScreen, HeadlessWindow(main->windowHandle)->client, g_Display.presentWidth});
    return 0;
}

Bgra Pixel(const HeadlessWindowRecord& w, int x, int y) {
    const uint8_t* p = &w.picture[(static_cast<size_t>(y) * w.pictureWidth + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}
}  // namespace

TEST(DemoGame, StartsFromItsPackAndShowsItsLayers) {
    ForceHeadless(true);
    ResetHeadlessWindows();
    ResetErrorReporting();
    UseTestClock(true);
    EnvOverride frames("QOKARI_MAX_FRAMES", "10");
    TempFolder locks;
    MainOptions o;
    o.programName = "qokari";
    o.args = {std::string(QOKARI_TEST_BINARY_DIR) + "/demo-game"};
    o.lockDir = locks.path();
    EXPECT_EQ(QokariMain(o), 0);
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;

    std::vector<HeadlessWindowRecord> windows = HeadlessWindows();
    ASSERT_FALSE(windows.empty());
    const HeadlessWindowRecord& w = windows.back();
    ASSERT_EQ(w.pictureWidth, 640);
    ASSERT_EQ(w.pictureHeight, 480);
    // A corner shows the background picture as generated (RGBA there, BGRA on screen).
    const std::vector<uint8_t> bg = DemoBackgroundRgba(640, 480);
    for (auto [x, y] : {std::pair{5, 5}, std::pair{600, 400}}) {
        const uint8_t* src = &bg[(static_cast<size_t>(y) * 640 + x) * 4];
        Bgra got = Pixel(w, x, y);
        EXPECT_EQ(got.r, src[0]);
        EXPECT_EQ(got.g, src[1]);
        EXPECT_EQ(got.b, src[2]);
    }
    // The light (96 x 96 at 272, 192) is opaque and near white-yellow in its middle: brighter than the sky.
    Bgra centre = Pixel(w, 320, 240);
    const uint8_t* sky = &bg[(240 * 640 + 320) * 4];
    EXPECT_GT(centre.r + centre.g + centre.b, sky[0] + sky[1] + sky[2] + 150);
    UseTestClock(false);
    ForceHeadless(false);
}

TEST(DemoGame, TheFKeySwitchesToFullScreenAndBack) {
    ForceHeadless(true);
    ResetHeadlessWindows();
    ResetHeadlessInput();
    ResetErrorReporting();
    UseTestClock(true);
    EnvOverride frames("QOKARI_MAX_FRAMES", "20");
    TempFolder locks;
    MainOptions o;
    o.programName = "qokari";
    o.args = {std::string(QOKARI_TEST_BINARY_DIR) + "/demo-game"};
    o.lockDir = locks.path();
    Looks().clear();
    g_SecondPressFrame = 12;
    FrameStepOverrides overrides;
    overrides.taskPass = PassPressingF;
    SetFrameStepOverrides(overrides);
    EXPECT_EQ(QokariMain(o), 0);
    SetFrameStepOverrides({});
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;

    ASSERT_GE(Looks().size(), 18u);
    const FrameLook windowed = Looks()[1];
    EXPECT_EQ(windowed.fullScreen, 0);
    EXPECT_EQ(windowed.client.width, 640);
    // Full screen from the frame after the first press: the window covers the 1920 x 1080
    // monitor, the 4:3 picture full height in it.
    const FrameLook full = Looks()[6];
    EXPECT_EQ(full.fullScreen, 1);
    EXPECT_EQ(full.client, (ScreenRect{0, 0, 1920, 1080}));
    EXPECT_EQ(full.presentWidth, 1440);
    // Back after the second: the same size and place as before.
    const FrameLook back = Looks()[16];
    EXPECT_EQ(back.fullScreen, 0);
    EXPECT_EQ(back.client, windowed.client);
    EXPECT_EQ(back.presentWidth, 640);
    ResetHeadlessInput();
    UseTestClock(false);
    ForceHeadless(false);
}

TEST(DemoGame, EndingInFullScreenShutsDownCleanly) {
    ForceHeadless(true);
    ResetHeadlessWindows();
    ResetHeadlessInput();
    ResetErrorReporting();
    UseTestClock(true);
    EnvOverride frames("QOKARI_MAX_FRAMES", "8");
    TempFolder locks;
    MainOptions o;
    o.programName = "qokari";
    o.args = {std::string(QOKARI_TEST_BINARY_DIR) + "/demo-game"};
    o.lockDir = locks.path();
    Looks().clear();
    g_SecondPressFrame = -1;
    FrameStepOverrides overrides;
    overrides.taskPass = PassPressingF;
    SetFrameStepOverrides(overrides);
    EXPECT_EQ(QokariMain(o), 0);
    SetFrameStepOverrides({});
    ASSERT_FALSE(Looks().empty());
    EXPECT_EQ(Looks().back().fullScreen, 1) << "the run ended in full screen";
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_FALSE(HeadlessWindows().back().exists);
    ResetHeadlessInput();
    UseTestClock(false);
    ForceHeadless(false);
}
