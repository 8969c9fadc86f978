// How the logical picture fills the client area, the choice of the full-screen mode, and the switch
// to full screen and back on headless windows.
#include <gtest/gtest.h>

#include <cstring>

#include "core/windows/display_modes.h"
#include "tests/core/windows/window_fixture.h"

namespace {

// Each case gives the logical size, the client size, the scaling mode and the full-screen and
// maximised flags, all against a 1920x1080 desktop. The expected result is the presented width and
// height and a kind that is 2 when the picture fills the height and 1 when it fills the width.
// Fit, 800x600 in 1920x1080: the scale is min(2.4, 1.8) = 1.8, which gives 1440x1080, kind 2.
// Cover takes the larger scale, 2.4, and keeps 1920x1440 even though it is taller than the
// desktop. Fit, unscaled and stretch results that would exceed the desktop are cut to 1920x1080.
TEST(FitPresentation, ByScalingModeFullScreenAndMaximised) {
    struct Case {
        const char* what;
        int32_t w, h, cw, ch;
        uint8_t mode;
        bool fullScreen, maximized;
        PresentationFit want;
    };
    const Case cases[] = {
        {"fit: full height with borders left and right", 800, 600, 1920, 1080, 1, true, false, {1440, 1080, 2}},
        {"fit: full width with borders above and below", 800, 600, 1200, 1000, 1, true, false, {1200, 900, 1}},
        {"fit larger than the desktop takes the desktop", 800, 600, 1920, 1600, 1, true, false, {1920, 1080, 1}},
        {"cover: full width, taller than the desktop and kept", 800, 600, 1920, 1080, 2, true, false, {1920, 1440, 1}},
        {"cover, tall client: full height", 800, 600, 1000, 1080, 2, true, false, {1440, 1080, 2}},
        {"stretch", 800, 600, 1920, 1080, 3, true, false, {1920, 1080, 3}},
        {"unscaled", 800, 600, 1920, 1080, 0, true, false, {800, 600, 0}},
        {"maximised window fits whatever the mode", 800, 600, 1920, 1017, 0, false, true, {1356, 1017, 2}},
        {"maximised cover fits as well", 800, 600, 1920, 1017, 2, false, true, {1356, 1017, 2}},
        {"in a window, unscaled mode stays unscaled", 800, 600, 1600, 1200, 0, false, false, {800, 600, 0}},
        {"unscaled larger than the desktop takes the desktop", 2560, 1440, 1920, 1080, 0, true, false, {1920, 1080, 0}},
        {"stretch larger than the desktop takes the desktop", 640, 480, 2000, 1200, 3, true, false, {1920, 1080, 3}},
        {"logical width 0 never divides", 0, 600, 1920, 1080, 1, true, false, {0, 1080, 2}},
        {"logical height 0 never divides", 800, 0, 1920, 1080, 1, true, false, {1920, 0, 1}},
    };
    // A maximised window fits whatever its mode: 1017 / 600 = 1.695 gives 1356x1017. When a
    // logical side is 0, the other side fills the client, and nothing divides by the 0.
    for (const Case& c : cases)
        EXPECT_EQ(FitPresentation(c.w, c.h, c.cw, c.ch, c.mode, c.fullScreen, c.maximized, 1920, 1080), c.want)
            << c.what;
}

// Modes are width, height, depth and refresh. The call also takes the search switch, the monitor
// size, the logical size and the desktop depth of 32. Aspects are compared in thousandths:
// 1920x1080 gives 1777 and 1366x768 gives 1778, so 1366x768 is skipped. A 1300x720 picture, which
// 1280x720 can't hold, therefore gets the monitor size. So does search off, no mode of the right
// depth or aspect, and a monitor height of 0.
TEST(ChooseFullScreenSize, SmallestModeOfTheMonitorsAspectThatHoldsThePicture) {
    const std::vector<DisplayMode> wide{{1920, 1080, 32, 60}, {1366, 768, 32, 60}, {1280, 720, 32, 60}, {1280, 720, 16, 60}};
    struct Case {
        const char* what;
        std::vector<DisplayMode> modes;
        bool search;
        int32_t mw, mh, lw, lh;
        SizePair want;
    };
    const Case cases[] = {
        {"1280x720 picture on a 1920x1080 monitor", wide, true, 1920, 1080, 1280, 720, {1280, 720}},
        {"1366x768 is not 16:9 in thousandths: the next is the monitor mode", wide, true, 1920, 1080, 1300, 720, {1920, 1080}},
        {"search off: the monitor", wide, false, 1920, 1080, 1280, 720, {1920, 1080}},
        {"4:3 monitor, only 16:9 modes: the monitor", wide, true, 1024, 768, 640, 480, {1024, 768}},
        {"no mode of the desktop depth", {{1280, 720, 16, 60}}, true, 1920, 1080, 640, 360, {1920, 1080}},
        {"no modes at all", {}, true, 1920, 1080, 640, 480, {1920, 1080}},
        {"a monitor of height 0 never divides", wide, true, 1920, 0, 640, 480, {1920, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseFullScreenSize(c.modes, c.search, c.mw, c.mh, c.lw, c.lh, 32), c.want) << c.what;
}

// Swaps in recording menu hooks and gives the main window a menu, so the tests can follow where
// the menu goes as full screen is entered and left.
class DisplayModeTest : public WindowFixture {
protected:
    // The menu hook records what each call attached.
    static std::vector<std::string>& MenuCalls() {
        // A function-local static lets the static hook functions, which get no test object, append
        // to one shared log; SetUp clears it for each test.
        static std::vector<std::string> calls;
        return calls;
    }
    static int RecordAttach(ScreenWindow*, ObjectNode* node) {
        // The prefix reads the full-screen flag at call time, so the log shows which side of the
        // switch each attach happened on. A null node is logged as "-".
        MenuCalls().push_back((g_Display.fullScreen ? "fullscreen:" : "window:") + (node ? node->name : std::string("-")));
        return 0;
    }
    static void RecordDetachWindow(ScreenWindow*) { MenuCalls().push_back("off the window"); }
    static void RecordDetachFullScreen() { MenuCalls().push_back("off the menu-bar window"); }

    void SetUp() override {
        WindowFixture::SetUp();
        MenuCalls().clear();
        WindowMenuHooks hooks;
        hooks.attach = RecordAttach;
        hooks.detachWindow = RecordDetachWindow;
        hooks.detachFullScreen = RecordDetachFullScreen;
        SetWindowMenuHooks(hooks);
        // SetUp stops here if the node can't be made, since every test below relies on the main
        // window's menu being found under this name.
        ASSERT_NE(CreateChildNode(g_MenuTree.root, "M0/bar", true, 1), nullptr);
        std::strcpy(Main()->menuName, "M0/bar");
    }

    // The sizes, flags and platform client rectangle that a windowed round trip must give back
    // unchanged.
    struct Snapshot {
        int32_t cw, ch, pw, ph;
        uint8_t full, maximized;
        ScreenRect client;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot Take() {
        return {g_Display.clientWidth, g_Display.clientHeight, g_Display.presentWidth, g_Display.presentHeight,
                g_Display.fullScreen, g_Display.maximized, Platform(0).client};
    }
};

TEST_F(DisplayModeTest, FullScreenRoundTripRestoresSizesFlagsPlaceAndMenu) {
    const Snapshot before = Take();
    ASSERT_EQ(before.cw, 640);

    // SetFullScreen returns 1 when it starts a switch; Pump lets the headless window layer carry
    // the switch out before the state is read.
    EXPECT_EQ(SetFullScreen(true), 1);
    Pump();
    EXPECT_EQ(g_Display.fullScreen, 1);
    // The desktop's own mode: the window covers the monitor, the 4:3 picture full height in it.
    EXPECT_EQ(Platform(0).client, (ScreenRect{0, 0, 1920, 1080}));
    EXPECT_FALSE(Platform(0).fullScreenMode.has_value());
    EXPECT_EQ(g_Display.clientWidth, 1920);
    EXPECT_EQ(g_Display.clientHeight, 1080);
    // A 4:3 picture shown full height on a 1080-high client is 1080 × 4 / 3 = 1440 wide, kind 2,
    // as in the fit cases.
    EXPECT_EQ(g_Display.presentWidth, 1440);
    EXPECT_EQ(g_Display.presentHeight, 1080);
    EXPECT_EQ(g_Display.letterboxKind, 2);
    // The windowed client width is kept so it can be restored on leaving, and it is reset to 0
    // once that is done.
    EXPECT_EQ(g_Display.fullScreenSavedClientWidth, 640);
    // The cursor went to the monitor's centre.
    int x = 0, y = 0;
    GetPlatformCursorPos(&x, &y);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 540);
    EXPECT_EQ(SetFullScreen(true), 0) << "asking twice does nothing";

    EXPECT_EQ(SetFullScreen(false), 1);
    Pump();
    EXPECT_EQ(Take(), before);
    EXPECT_EQ(g_Display.fullScreenSavedClientWidth, 0);
    EXPECT_NE(g_Display.presentBuffer, nullptr);
    // Taken off the window, put on the menu-bar window, taken off that and put back on the window.
    EXPECT_EQ(MenuCalls(),
              (std::vector<std::string>{"off the window", "fullscreen:bar", "off the menu-bar window", "window:bar"}));
    EXPECT_TRUE(Codes().empty());
}

// With mode search on, 640x480 is 4:3 and 1366x768 differs from the monitor's aspect in
// thousandths. That leaves 1280x720 as the smallest mode holding the picture. The monitor then
// reports 1280x720 and the picture fits at 720 × 4 / 3 = 960 wide. Leaving restores the 1920x1080
// desktop and the 640-wide window.
TEST_F(DisplayModeTest, ModeSearchChangesTheModeAndLeavingRestoresTheMonitor) {
    g_EngineSettings.fullScreenResolution = 1;
    SetHeadlessDisplayModes(0, {{1920, 1080, 32, 60}, {1366, 768, 32, 60}, {1280, 720, 32, 60}, {640, 480, 32, 60}});
    ASSERT_EQ(SetFullScreen(true), 1);
    Pump();
    ASSERT_TRUE(Platform(0).fullScreenMode.has_value());
    EXPECT_EQ(Platform(0).fullScreenMode->width, 1280);
    EXPECT_EQ(ListMonitors()[0], (ScreenRect{0, 0, 1280, 720}));
    EXPECT_EQ(g_Display.presentWidth, 960);
    EXPECT_EQ(g_Display.presentHeight, 720);

    ASSERT_EQ(SetFullScreen(false), 1);
    Pump();
    EXPECT_EQ(ListMonitors()[0], (ScreenRect{0, 0, 1920, 1080}));
    EXPECT_EQ(g_Display.desktopWidth, 1920);
    EXPECT_EQ(Platform(0).client.width, 640);
}

TEST_F(DisplayModeTest, RefusedChangeReportsAndKeepsTheWindowedState) {
    // The headless platform refuses the switch. SetFullScreen returns 0, the windowed state and
    // its buffer stay, one non-fatal error report is made and no quit is asked for.
    SetHeadlessFullScreenRefused(true);
    const Snapshot before = Take();
    EXPECT_EQ(SetFullScreen(true), 0);
    Pump();
    EXPECT_EQ(Take(), before);
    EXPECT_NE(g_Display.presentBuffer, nullptr);
    ASSERT_EQ(GetErrorReports().size(), 1u);
    EXPECT_EQ(GetErrorReports()[0].code, 105210);
    EXPECT_FALSE(GetErrorReports()[0].fatal);
    EXPECT_EQ(g_QuitFlag.load(), 0);
    // The menu went back to the window.
    EXPECT_EQ(MenuCalls().back(), "window:bar");
}

TEST_F(DisplayModeTest, NoModeOfTheClientSizeShowsTheMessageAndStaysInAWindow) {
    // With only a 1280x720 mode listed, the switch is turned down inside SetFullScreen itself. The
    // state is unchanged without pumping, one message box with an empty caption is queued, and no
    // full-screen call is made.
    SetHeadlessDisplayModes(0, {{1280, 720, 32, 60}});
    const Snapshot before = Take();
    EXPECT_EQ(SetFullScreen(true), 0);
    EXPECT_EQ(Take(), before);
    const std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    // "PC環境が 1920 x 1080 解像度でのフルスクリーンに対応していません。"
    EXPECT_EQ(boxes[0].textSjis,
              "PC\x8a\xc2\x8b\xab\x82\xaa 1920 x 1080 \x89\xf0\x91\x9c\x93x\x82\xc5\x82\xcc\x83t\x83\x8b\x83X\x83N\x83\x8a"
              "\x81[\x83\x93\x82\xc9\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81""B");
    EXPECT_EQ(boxes[0].captionSjis, "");
    EXPECT_EQ(CountCalls("fullscreen"), 0);
}

// The menu node is freed while in full screen. On leaving, no node is found under the saved name,
// so the name is cleared and a null node is attached, without raising a code. A name passed by the
// script itself still fails with -1 and one error code.
TEST_F(DisplayModeTest, MenuDeletedWhileFullScreenIsDroppedSilentlyOnTheWayBack) {
    ASSERT_EQ(SetFullScreen(true), 1);
    FreeNodeTree(FindNode(g_MenuTree.root, "M0/bar", kFindAny));
    ASSERT_EQ(SetFullScreen(false), 1);
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(Main()->menuName[0], '\0');
    EXPECT_EQ(MenuCalls().back(), "window:-");
    // The script's own menu argument still reports a missing node.
    EXPECT_EQ(SetWindowMenu("M0/gone", Main()), -1);
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{101250}));
}

// Maximised, a 640x480 picture in a 1920x1017 client fits at 1017 / 480 = 2.11875, which is 1356
// wide. A second call with the same sizes keeps the same buffer. Stretch mode in a plain window
// fills the 1000-wide client with kind 3.
TEST_F(DisplayModeTest, ResizeScreenBufferMakesTheBufferAgainOnlyWhenTheSizeChanges) {
    g_Display.maximized = 1;
    ASSERT_EQ(ResizeScreenBuffer(640, 480, 1920, 1017), 0);
    EXPECT_EQ(g_Display.presentWidth, 1356);
    EXPECT_EQ(g_Display.presentHeight, 1017);
    const uint8_t* buffer = g_Display.presentBuffer.get();
    ASSERT_NE(buffer, nullptr);
    ResizeScreenBuffer(640, 480, 1920, 1017);
    EXPECT_EQ(g_Display.presentBuffer.get(), buffer);
    g_Display.maximized = 0;
    g_Display.scalingMode = 3;
    ResizeScreenBuffer(640, 480, 1000, 700);
    EXPECT_EQ(g_Display.letterboxKind, 3);
    EXPECT_EQ(g_Display.presentWidth, 1000);
}

// With the quit flag set, leaving full screen for shut-down takes effect without pumping: both
// flags are cleared, the platform is out of full screen and the client is 640 wide again.
TEST_F(DisplayModeTest, ShutDownLeavesFullScreen) {
    ASSERT_EQ(SetFullScreen(true), 1);
    g_QuitFlag = 1;
    LeaveFullScreenForShutDown();
    EXPECT_EQ(g_Display.fullScreen, 0);
    EXPECT_EQ(g_Display.maximized, 0);
    EXPECT_FALSE(Platform(0).fullScreen);
    EXPECT_EQ(g_Display.clientWidth, 640);
}

}  // namespace
