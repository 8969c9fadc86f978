// The demo game's F key: full screen and back, seen from the main window after each frame, and a run
// that ends while in full screen.
#include <gtest/gtest.h>

#include "app/demo_run.h"

#include <string>
#include <vector>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/threads/frame_state.h"
#include "core/windows/screen_window.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/env_override.h"
#include "platform/input/input_source.h"
#include "platform/input/virtual_key_table.h"
#include "platform/menus/menu_system.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"
#include "script/task_scheduler.h"

namespace {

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


}  // namespace

TEST(DemoGame, TheFKeySwitchesToFullScreenAndBack) {
    DemoRun run(20, PassPressingF, [] {
        Looks().clear();
        g_SecondPressFrame = 12;
    });
    EXPECT_EQ(run.status, 0);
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
}

TEST(DemoGame, EndingInFullScreenShutsDownCleanly) {
    DemoRun run(8, PassPressingF, [] {
        Looks().clear();
        g_SecondPressFrame = -1;
    });
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(Looks().empty());
    EXPECT_EQ(Looks().back().fullScreen, 1) << "the run ended in full screen";
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_FALSE(HeadlessWindows().back().exists);
}

namespace {
// Full screen from frame 3's F; the pointer is moved by the window's own motion events only (the
// desktop-wide pointer stays where it was at the start): to the top edge in frame 8, down into the
// picture in frame 12. Whether the bar of full screen is out is noted after each frame.
std::vector<bool>& BarShown() {
    static std::vector<bool> shown;
    return shown;
}

int PassHoveringTheTopEdge() {
    const uint64_t frame = g_FramePacing.frameCounter;
    ScreenWindow* main = g_ScreenWindows[0];
    if (main) main->active = 1;
    SetHeadlessKeyDown('F', frame == 3);
    if (main && frame == 8) InjectWindowEvent(MakeWindowEvent(WindowEventKind::MouseMove, main->windowHandle, 700, 3));
    if (main && frame == 12)
        InjectWindowEvent(MakeWindowEvent(WindowEventKind::MouseMove, main->windowHandle, 700, 400));
    RunTaskTree(g_TaskTree.root);
    BarShown().push_back(PlatformMenuBarWindowShown());
    return 0;
}
}  // namespace

TEST(DemoGame, TheFullScreenMenuBarComesOutOnHoverAndGoesAway) {
    DemoRun run(16, PassHoveringTheTopEdge, [] {
        BarShown().clear();
        SetHeadlessCursorPos(960, 700);
    });
    EXPECT_EQ(run.status, 0);
    ASSERT_GE(BarShown().size(), 15u);
    EXPECT_FALSE(BarShown()[7]) << "not out before the pointer nears the top";
    EXPECT_TRUE(BarShown()[10]) << "out while the pointer is at the top edge";
    EXPECT_FALSE(BarShown()[14]) << "gone once the pointer left the top";
}
