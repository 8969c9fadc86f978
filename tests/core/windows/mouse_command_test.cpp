// The mouse command: show and hide requests and when they are carried out, auto-hide on the test
// clock, warps to logical positions, system shapes and a cursor made from a layer.
#include <gtest/gtest.h>

#include "core/windows/input_windows.h"
#include "core/windows/mouse_command.h"
#include "platform/clock/clock.h"
#include "tests/core/windows/window_fixture.h"

namespace {

class MouseCommandTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        UseTestClock(true);
        SetTestClock(1000);
        SetSnapshotWindowsSource(SnapshotWindowsFromRecords);
        SyncPlatformCursor();
        changesAtStart = HeadlessCursorChanges();
    }
    void TearDown() override {
        SetSnapshotWindowsSource(nullptr);
        UseTestClock(false);
        WindowFixture::TearDown();
    }

    static MouseCommandArgs Mode(int64_t mode) {
        MouseCommandArgs a;
        a.mode = mode;
        return a;
    }
    // What a frame does with the cursor: the input update applies the request, the loop carries it
    // out on the window thread.
    void Frame(uint32_t timeStamp) {
        SnapshotInput();
        InputFrameContext context;
        context.frameTimeStamp = timeStamp;
        UpdateInputState(context);
        SyncPlatformCursor();
    }
    int Changes() const { return HeadlessCursorChanges() - changesAtStart; }

    int changesAtStart = 0;
};

TEST_F(MouseCommandTest, RequestsAndAppliesInterleaveWithoutDrift) {
    // Hide twice: one change.
    ASSERT_EQ(MouseCommand(Mode(0)), 0);
    ASSERT_EQ(MouseCommand(Mode(0)), 0);
    Frame(TimeMs());
    EXPECT_FALSE(HeadlessCursorShown());
    EXPECT_EQ(Changes(), 1);
    EXPECT_EQ(g_CursorState.mode.load(), kCursorModeHidden);
    EXPECT_EQ(g_CursorState.autoHide.load(), 0);

    // Hidden and shown again before a frame applies either: nothing to do.
    ASSERT_EQ(MouseCommand(Mode(2)), 0);
    ASSERT_EQ(MouseCommand(Mode(0)), 0);
    Frame(TimeMs());
    EXPECT_FALSE(HeadlessCursorShown());
    EXPECT_EQ(Changes(), 1);

    // The close question's show from the window thread, then the script's show: shown once.
    RequestCursorVisible();
    ASSERT_EQ(MouseCommand(Mode(2)), 0);
    Frame(TimeMs());
    EXPECT_TRUE(HeadlessCursorShown());
    EXPECT_EQ(Changes(), 2);
    // Shown many times over: still one state, no count to unwind.
    for (int i = 0; i < 3; ++i) RequestCursorVisible();
    ASSERT_EQ(MouseCommand(Mode(0)), 0);
    Frame(TimeMs());
    EXPECT_FALSE(HeadlessCursorShown());
    EXPECT_EQ(Changes(), 3);

    // Auto-hide brings a hidden cursor back at once; unknown modes change nothing.
    ASSERT_EQ(MouseCommand(Mode(1)), 0);
    ASSERT_EQ(MouseCommand(Mode(7)), 0);
    EXPECT_EQ(g_CursorState.mode.load(), kCursorModeAutoHide);
    EXPECT_EQ(g_CursorState.shown.load(), 1);
}

TEST_F(MouseCommandTest, AutoHideAfterTheDelayAndWakeOptions) {
    // The pointer rests inside the active main window (far outside would keep the cursor awake).
    Main()->active = 1;
    SetHeadlessCursorPos(Platform(0).client.x + 10, Platform(0).client.y + 10);
    MouseCommandArgs a = Mode(1);
    a.hideDelayMs = 1000;
    a.wakeOnMove = 0;
    ASSERT_EQ(MouseCommand(a), 0);
    EXPECT_EQ(Main()->wakeOnMove, 0);
    Frame(TimeMs());  // the timer starts
    const uint32_t start = g_CursorState.hideTimerStart.load();
    Frame(start + 1000);
    EXPECT_TRUE(HeadlessCursorShown());
    Frame(start + 1001);
    EXPECT_FALSE(HeadlessCursorShown());
    FeedMouseMoved();
    Frame(start + 1100);
    EXPECT_FALSE(HeadlessCursorShown()) << "movement does not wake it with its option off";
    a = MouseCommandArgs{};
    a.wakeOnMove = 1;
    ASSERT_EQ(MouseCommand(a), 0);
    FeedMouseMoved();
    Frame(start + 1200);
    EXPECT_TRUE(HeadlessCursorShown());
}

TEST(LogicalToClient, ScalesByThePresentationAndAddsTheOffset) {
    struct Case {
        int32_t value;
        int32_t presented, logical, offset;
        int64_t want;
    };
    for (Case c : {Case{320, 1280, 640, 0, 640}, Case{240, 960, 480, 60, 540}, Case{100, 640, 640, 0, 100},
                   Case{100, 500, 0, 7, 107}, Case{-10, 1280, 640, 0, -20}})
        EXPECT_EQ(LogicalToClient(c.value, c.presented, c.logical, c.offset), c.want)
            << c.value << " " << c.presented << "/" << c.logical << " +" << c.offset;
}

TEST_F(MouseCommandTest, WarpGoesToTheLogicalPointInThePresentedPicture) {
    // A 640 x 480 picture presented at 1280 x 960 in a 1280 x 1080 client area: offset (0, 60).
    g_Display.clientWidth = 1280;
    g_Display.clientHeight = 1080;
    g_Display.presentWidth = 1280;
    g_Display.presentHeight = 960;
    const ScreenRect client = Platform(0).client;
    SetHeadlessCursorPos(5, 5);
    MouseCommandArgs a;
    a.x = 320;
    ASSERT_EQ(MouseCommand(a), 0);
    int x = 0, y = 0;
    GetPlatformCursorPos(&x, &y);
    EXPECT_EQ(x, client.x + 640);
    EXPECT_EQ(y, 5) << "the other axis is kept";
    a.y = 240;
    ASSERT_EQ(MouseCommand(a), 0);
    GetPlatformCursorPos(&x, &y);
    EXPECT_EQ(x, client.x + 640);
    EXPECT_EQ(y, client.y + 540);
    EXPECT_EQ(Main()->mouseX, 320);
    EXPECT_EQ(Main()->mouseY, 240);
    // Far beyond any screen: held to the 32-bit range, no overflow.
    a.x = INT64_MAX;
    a.y = INT64_MIN;
    ASSERT_EQ(MouseCommand(a), 0);
    EXPECT_EQ(Main()->mouseX, INT32_MAX);
    EXPECT_EQ(Main()->mouseY, INT32_MIN);
}

TEST_F(MouseCommandTest, SystemShapesAndTheLayerCursor) {
    struct Case {
        int64_t value;
        SystemCursor shape;
    };
    for (Case c : {Case{0, SystemCursor::Arrow}, Case{14, SystemCursor::Arrow}, Case{3, SystemCursor::Cross},
                   Case{11, SystemCursor::Hand}, Case{13, SystemCursor::Help}}) {
        MouseCommandArgs a;
        a.systemCursor = c.value;
        ASSERT_EQ(MouseCommand(a), 0);
        EXPECT_FALSE(HeadlessCursor().color);
        EXPECT_EQ(HeadlessCursor().shape, c.shape) << c.value;
    }

    auto colour = [](int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 8); };
    Picture("W0/arrow", 0, 0, 32, 32, colour);
    MouseCommandArgs a;
    a.hotX = 16;
    a.hotY = 16;
    a.layer = "arrow";
    ASSERT_EQ(MouseCommand(a), 0);
    const HeadlessCursorRecord c = HeadlessCursor();
    ASSERT_TRUE(c.color);
    EXPECT_EQ(c.width, 32);
    EXPECT_EQ(c.height, 32);
    EXPECT_EQ(c.hotX, 16);
    EXPECT_EQ(c.hotY, 16);
    ASSERT_EQ(c.picture.size(), 32u * 32u * 4u);
    for (int y = 0; y < 32; y += 7)
        for (int x = 0; x < 32; x += 5) {
            const uint8_t* p = &c.picture[(static_cast<size_t>(y) * 32 + x) * 4];
            EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24, colour(x, y));
        }

    // A missing layer ends the command quietly and keeps the cursor.
    a.layer = "nothing";
    EXPECT_EQ(MouseCommand(a), 0);
    EXPECT_TRUE(HeadlessCursor().color);
    EXPECT_TRUE(Codes().empty());
}

}  // namespace
