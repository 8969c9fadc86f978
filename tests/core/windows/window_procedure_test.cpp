// The window procedure on headless windows: events as the desktop sends them, and the state the
// frame loop, the input layer and the scripts then read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "core/system/engine_state.h"
#include "core/threads/engine_locks.h"
#include "core/windows/cursor_state.h"
#include "core/windows/dropped_files.h"
#include "core/windows/input.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_procedure.h"
#include "core/windows/window_steps.h"
#include "platform/backend.h"
#include "platform/dialogs/message_box.h"
#include "platform/input/input_source.h"
#include "platform/window/window_headless.h"

namespace {

// Each test starts from a headless backend with two created screen windows of logical size 640 x
// 480 on a 1920 x 1080 desktop. Table-driven tests call SetUp and TearDown again for every case,
// and gtest also calls them around the whole test. So every step here resets global state rather
// than relying on a fresh process.
class WindowProcedureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Headless mode comes first so that the windows created below are headless ones whose
        // calls, raises and sizes the tests can inspect. TearDown turns it off last.
        ForceHeadless(true);
        ResetHeadlessWindows();
        ResetHeadlessInput();
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
        InitLocks();
        ASSERT_TRUE(InitWindowSystem());
        ResetInputState();
        ResetCursorState();
        ClearDroppedFiles();
        ResetWindowProcedureState();
        ResetQuitMessage();
        // The quit flag and the event record are globals that the window procedure writes. Without
        // clearing them, a close request or quit from an earlier case would satisfy the next
        // case's expectations.
        g_QuitFlag = 0;
        g_WindowEvents = WindowEvents{};
        ASSERT_EQ(CreateScreenWindows(), 0);
        // Both windows get a 4:3 logical size, which the aspect-keeping resize fits against: 800 x
        // 480 becomes 640 x 480.
        for (int i = 0; i < 2; ++i) {
            ScreenWindow* r = g_ScreenWindows[static_cast<size_t>(i)];
            r->logicalWidth = 640;
            r->logicalHeight = 480;
            InitScreenWindow(r, "test");
        }
        // The display starts as a 640 x 480 client on a 1920 x 1080 desktop. The maximise test
        // expects these as the saved sizes, and the desktop width bounds the largest size kept in
        // the rounding test.
        g_Display.desktopWidth = 1920;
        g_Display.desktopHeight = 1080;
        g_Display.clientWidth = g_Display.presentWidth = 640;
        g_Display.clientHeight = g_Display.presentHeight = 480;
        ASSERT_EQ(CreateGameWindow(g_ScreenWindows[0], "test"), 1);
        ASSERT_EQ(CreateGameWindow(g_ScreenWindows[1], "sub"), 1);
        // The created flag is 1 per window; the close test expects it to become -1 once the window
        // procedure destroys the window.
        g_WindowCreated[0] = g_WindowCreated[1] = 1;
    }
    void TearDown() override {
        // Windows are freed before the window system they belong to shuts down.
        FreeScreenWindows();
        ShutdownWindowSystem();
        ClearDroppedFiles();
        ResetInputState();
        ResetCursorState();
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
        g_QuitFlag = 0;
        ResetQuitMessage();
        ForceHeadless(false);
    }

    // Builds an event of the given kind addressed to the handle of screen window number window,
    // with a as its one argument: a key code, a mouse button or a wheel delta.
    static WindowEvent Ev(WindowEventKind kind, int window = 0, int a = 0) {
        return MakeWindowEvent(kind, g_ScreenWindows[static_cast<size_t>(window)]->windowHandle, a);
    }
    // Builds a key event for the main window carrying both the generic modifier code and the code
    // of the side pressed.
    static WindowEvent SidedKey(WindowEventKind kind, int generic, int own) {
        return MakeWindowEvent(kind, g_ScreenWindows[0]->windowHandle, generic, own);
    }
};

// Mode 0 only sets closeRequest for the script. Mode 1 asks through a message box and acts on the
// answer. Mode 2 quits, and mode 3 destroys just that window without quitting. A Yes to the
// question acts like a quit: the flag is set, the window destroyed and the loop quit message
// posted.
TEST_F(WindowProcedureTest, CloseBoxByModeForMainAndSubWindows) {
    struct Case {
        const char* what;
        int window;
        uint8_t mode;
        int answer;
        uint8_t closeRequest;
        bool quit, destroyed, loopEnds;
    };
    const Case cases[] = {
        {"main, tell the script", 0, 0, 0, 1, false, false, false},
        {"sub, tell the script", 1, 0, 0, 1, false, false, false},
        {"main, ask, no", 0, 1, kIdNo, 0, false, false, false},
        {"sub, ask, yes", 1, 1, kIdYes, 0, true, true, true},
        {"sub, this window only", 1, 3, 0, 0, false, true, false},
        {"main, quit", 0, 2, 0, 0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs again per case so that both windows are alive in every case; the TearDown at
        // the end of the loop body frees them.
        SetUp();
        ScreenWindow* r = g_ScreenWindows[static_cast<size_t>(c.window)];
        r->closeMode = c.mode;
        // The handle is copied before the event so that the headless window record can still be
        // looked up afterwards in the cases that destroy the window.
        const PlatformWindow handle = r->windowHandle;
        // Only the asking cases queue an answer for the headless message box; the others expect no
        // box at all, as checked below.
        if (c.answer) PushHeadlessMessageBoxAnswer(c.answer);
        HandleWindowMessage(Ev(WindowEventKind::Close, c.window));
        EXPECT_EQ(g_WindowEvents.closeRequest, c.closeRequest);
        EXPECT_EQ(g_QuitFlag.load() != 0, c.quit);
        EXPECT_EQ(!HeadlessWindow(handle)->exists, c.destroyed);
        EXPECT_EQ(g_WindowCreated[static_cast<size_t>(c.window)], c.destroyed ? -1 : 1);
        EXPECT_EQ(QuitMessagePosted(), c.loopEnds);
        EXPECT_EQ(HeadlessMessageBoxRequests().size(), c.answer ? 1u : 0u);
        // The question flag is back at 0 once the box returns, whichever answer came.
        EXPECT_EQ(g_CloseQuestionOpen.load(), 0);
        TearDown();
    }
}

// A quit request from the session goes through the same close-mode handling as the close box: in
// mode 0 the script gets a close request and nothing quits.
TEST_F(WindowProcedureTest, SessionQuitRequestDoesNotBypassTellTheScript) {
    g_ScreenWindows[0]->closeMode = 0;
    // The event carries handle 0, so it is not addressed to either screen window.
    HandleWindowMessage(MakeWindowEvent(WindowEventKind::QuitRequested, 0));
    EXPECT_EQ(g_WindowEvents.closeRequest, 1);
    EXPECT_EQ(g_QuitFlag.load(), 0);
    EXPECT_FALSE(QuitMessagePosted());
}

TEST_F(WindowProcedureTest, KeysMouseWheelAndTouch) {
    HandleWindowMessage(Ev(WindowEventKind::KeyDown, 0, 0x41));
    EXPECT_EQ(g_WindowEvents.lastKeyCode, 0x41);
    HandleWindowMessage(Ev(WindowEventKind::SysKeyDown, 0, 121));
    HandleWindowMessage(Ev(WindowEventKind::SysKeyDown, 0, 18));
    EXPECT_EQ(g_WindowEvents.lastKeyCode, 0x41) << "F10 and Alt are not recorded";

    WindowEvent right = Ev(WindowEventKind::MouseDown, 0, kMouseRight);
    HandleWindowMessage(right);
    // Buttons are recorded by their own codes: right is 2, middle is 4, and a touch further down
    // is 1.
    EXPECT_EQ(g_WindowEvents.mouseButtonCode, 2);
    HandleWindowMessage(Ev(WindowEventKind::MouseDown, 0, kMouseMiddle));
    EXPECT_EQ(g_WindowEvents.mouseButtonCode, 4);

    // The input layer sees the wheel, the movement and the tap in its next frames.
    SnapshotSource source;
    // A snapshot source with window 0 at 640 x 480 and a matching presentation area gives the
    // input layer a window to read when it takes its frame.
    source.windows[0] = SnapshotWindow{true, true, 10, 10, 640, 480};
    source.presentation = {0, 0, 640, 480};
    InputFrameContext context;
    // A wheel delta of -120 and a move, both handled before one frame, each show hold counter 1 in
    // that frame.
    HandleWindowMessage(Ev(WindowEventKind::Wheel, 0, -120));
    HandleWindowMessage(Ev(WindowEventKind::MouseMove, 0));
    TakeInputSnapshot(source);
    UpdateInputState(context);
    EXPECT_EQ(GetKeyHoldCounter(kKeyWheelToward), 1);
    EXPECT_EQ(GetKeyHoldCounter(kKeyMouseMoved), 1);

    // A touch reads as a left click: across three frames the left-button hold counter goes -2, 1,
    // -1, and the press is counted once.
    HandleWindowMessage(Ev(WindowEventKind::Touch, 0));
    EXPECT_EQ(g_WindowEvents.mouseButtonCode, 1);
    std::vector<int64_t> left;
    for (int i = 0; i < 3; ++i) {
        TakeInputSnapshot(source);
        UpdateInputState(context);
        left.push_back(GetKeyHoldCounter(kKeyMouseLeft));
    }
    EXPECT_EQ(left, (std::vector<int64_t>{-2, 1, -1}));
    EXPECT_EQ(GetKeyPressCounter(kKeyMouseLeft), 1u);
}

// A dropped directory is listed with a trailing backslash, and each forward slash in a dropped
// path becomes a backslash.
TEST_F(WindowProcedureTest, DroppedFilesReplaceTheList) {
    WindowEvent drop = Ev(WindowEventKind::DropFiles, 0);
    drop.files = {{"/g/a.png", false}, {"/g/b.png", false}, {"/g/c.png", false}, {"/g/saves", true}};
    HandleWindowMessage(drop);
    EXPECT_EQ(DroppedFileCount(), 4);
    EXPECT_EQ(DroppedFileName(3), "\\g\\saves\\");
}

// Maximising saves the client and presentation sizes. While maximised, a resize takes the window's
// size as it is: 1920 x 1017, not the 1356 x 1017 that a 4:3 fit would give. Restoring puts back
// the saved 640 x 480, resizes the platform window to it and clears the saved sizes.
TEST_F(WindowProcedureTest, MaximiseThenRestoreBringsBackTheSavedSizes) {
    HandleWindowMessage(Ev(WindowEventKind::Maximized, 0));
    EXPECT_EQ(g_WindowEvents.maximizeRequest, 1);
    EXPECT_EQ(g_Display.maximized, 1);
    EXPECT_EQ(g_Display.maximizeSavedClientWidth, 640);
    EXPECT_EQ(g_Display.maximizeSavedPresentHeight, 480);
    // Maximised, the client follows the window.
    ResizePlatformWindow(g_ScreenWindows[0]->windowHandle, 1920, 1017);
    HandleWindowMessage(Ev(WindowEventKind::Resized, 0));
    EXPECT_EQ(g_Display.clientWidth, 1920);
    EXPECT_EQ(g_Display.clientHeight, 1017);

    HandleWindowMessage(Ev(WindowEventKind::Restored, 0));
    EXPECT_EQ(g_Display.maximized, 0);
    EXPECT_EQ(g_Display.restorePending, 0);
    EXPECT_EQ(g_Display.clientWidth, 640);
    EXPECT_EQ(g_Display.clientHeight, 480);
    EXPECT_EQ(g_Display.presentWidth, 640);
    EXPECT_EQ(g_Display.maximizeSavedClientWidth, 0);
    EXPECT_EQ(GetPlatformWindowClientRect(g_ScreenWindows[0]->windowHandle)->width, 640);
}

// A sub-window that may not minimise records minimizeRequest 2 and is raised again at least once.
TEST_F(WindowProcedureTest, MinimiseOfAWindowThatMayNotIsUndone) {
    g_ScreenWindows[1]->minimizeAllowed = 0;
    HandleWindowMessage(Ev(WindowEventKind::Minimized, 1));
    EXPECT_EQ(g_WindowEvents.minimizeRequest, 2);
    EXPECT_GE(HeadlessWindow(g_ScreenWindows[1]->windowHandle)->raiseCount, 1);
}

// With a second monitor to the right of the first, moving the window to x 2200 puts it on monitor
// 1. The display then takes that monitor's left edge and its 2560 x 1440 size as the desktop.
// Moving back to 100, 100 returns to monitor 0 and width 1920.
TEST_F(WindowProcedureTest, AMoveAcrossTwoMonitors) {
    SetHeadlessMonitors({{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}}, ScreenRect{0, 0, 1920, 1040});
    const PlatformWindow w = g_ScreenWindows[0]->windowHandle;
    MovePlatformWindow(w, 2200, 300);
    HandleWindowMessage(Ev(WindowEventKind::Moved, 0));
    EXPECT_EQ(g_Display.displayDeviceIndex, 1);
    EXPECT_EQ(g_Display.monitorLeft, 1920);
    EXPECT_EQ(g_Display.desktopWidth, 2560);
    EXPECT_EQ(g_Display.desktopHeight, 1440);
    MovePlatformWindow(w, 100, 100);
    HandleWindowMessage(Ev(WindowEventKind::Moved, 0));
    EXPECT_EQ(g_Display.displayDeviceIndex, 0);
    EXPECT_EQ(g_Display.desktopWidth, 1920);
}

// The resize keeps the main window's 4:3 shape by whichever side limits it. At 800 x 480 the
// height does (480 × 4 / 3 = 640); at 1000 x 900 the width does (1000 × 3 / 4 = 750). The platform
// window is then resized to the fitted height.
TEST_F(WindowProcedureTest, ResizingTheMainWindowKeepsTheAspect) {
    const PlatformWindow w = g_ScreenWindows[0]->windowHandle;
    ResizePlatformWindow(w, 800, 480);
    HandleWindowMessage(Ev(WindowEventKind::Resized, 0));
    // 800x480 is wider than 4:3: the height limits, 640x480.
    EXPECT_EQ(g_Display.clientWidth, 640);
    EXPECT_EQ(g_Display.clientHeight, 480);
    ResizePlatformWindow(w, 1000, 900);
    HandleWindowMessage(Ev(WindowEventKind::Resized, 0));
    EXPECT_EQ(g_Display.clientWidth, 1000);
    EXPECT_EQ(g_Display.clientHeight, 750);
    EXPECT_EQ(GetPlatformWindowClientRect(w)->height, 750);
}

// A desktop that keeps the window's shape by its own rounding answers a dragged corner with sizes a
// pixel off the window procedure's fit (952 x 535 for 16:9). Asking for that pixel back raced the
// player's next size: on a busy machine the answer to an old size came last and the window shrank
// back. Only a size off the shape by more than rounding, or larger than the desktop, is asked again.
TEST_F(WindowProcedureTest, ASizeWithinAPixelOfTheShapeIsKeptAsTheDesktopGaveIt) {
    struct Case {
        const char* what;
        int logicalWidth, logicalHeight;
        int width, height;          // what the desktop gave
        int keptWidth, keptHeight;  // the client and presentation size afterwards
        bool asked;                 // a new size asked of the desktop
    };
    // 952 x 535 is half a pixel off 16:9 (952 × 9 / 16 = 535.5), so it is kept. 800 x 601 is one
    // pixel off 4:3 (600), so it is kept too. 642 x 480 is two pixels wider than 640, so 640 x 480
    // is asked for. 1921 x 1080 is within rounding but wider than the 1920 desktop, so 1920 x 1080
    // is asked for.
    const Case cases[] = {
        {"16:9 dragged, a pixel wide", 800, 450, 952, 535, 952, 535, false},
        {"16:9 hint taken alone, a pixel wide", 800, 450, 691, 388, 691, 388, false},
        {"16:9 exact", 800, 450, 960, 540, 960, 540, false},
        {"4:3, a pixel tall", 640, 480, 800, 601, 800, 601, false},
        {"4:3, two pixels wide", 640, 480, 642, 480, 640, 480, true},
        {"4:3, far off", 640, 480, 800, 480, 640, 480, true},
        {"16:9, a pixel off but wider than the desktop", 800, 450, 1921, 1080, 1920, 1080, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets up afresh so that the logical size and the window size start from the
        // fixture's values.
        SetUp();
        ScreenWindow* main = g_ScreenWindows[0];
        main->logicalWidth = c.logicalWidth;
        main->logicalHeight = c.logicalHeight;
        ResizePlatformWindow(main->windowHandle, c.width, c.height);
        // Only calls recorded after this point come from the resize event, so the count taken here
        // marks where to start looking.
        const size_t before = HeadlessWindowCalls().size();
        HandleWindowMessage(Ev(WindowEventKind::Resized, 0));
        bool asked = false;
        const std::vector<std::string> calls = HeadlessWindowCalls();
        // rfind at position 0 tests for the "resize " prefix, which is the entry a new size
        // request leaves in the headless call log.
        for (size_t i = before; i < calls.size(); ++i) asked = asked || calls[i].rfind("resize ", 0) == 0;
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(g_Display.clientWidth, c.keptWidth);
        EXPECT_EQ(g_Display.clientHeight, c.keptHeight);
        EXPECT_EQ(g_Display.presentWidth, c.keptWidth);
        EXPECT_EQ(g_Display.presentHeight, c.keptHeight);
        EXPECT_EQ(GetPlatformWindowClientRect(main->windowHandle)->width, c.keptWidth);
        TearDown();
    }
}

// The hook lambda captures nothing, so it counts through this namespace-scope variable, which is
// reset before use.
int g_EmoteTransformResets = 0;

TEST_F(WindowProcedureTest, EveryResizeSetsTheEmoteTransformsAgain) {
    // The hooks are saved and put back at the end so that later tests get the window procedure's
    // own hooks.
    const WindowProcedureHooks saved = GetWindowProcedureHooks();
    WindowProcedureHooks hooks = saved;
    hooks.resetEmoteTransforms = [] { ++g_EmoteTransformResets; };
    SetWindowProcedureHooks(hooks);
    g_EmoteTransformResets = 0;
    ResizePlatformWindow(g_ScreenWindows[0]->windowHandle, 800, 600);
    HandleWindowMessage(Ev(WindowEventKind::Resized, 0));
    HandleWindowMessage(Ev(WindowEventKind::Resized, 1));  // a sub-window too
    // There is one reset per Resized event, for the sub-window as for the main one.
    EXPECT_EQ(g_EmoteTransformResets, 2);
    SetWindowProcedureHooks(saved);
}

}  // namespace

namespace {
// A click or key stroke whose press and release both arrive between two frames (a touchpad tap,
// a fast key) reads as down for one frame, though the state read at each turn never shows it down.
TEST_F(WindowProcedureTest, PressAndReleaseBetweenTwoFramesIsSeenOnce) {
    SnapshotSource source;
    source.windows[0] = SnapshotWindow{true, true, 100, 100, 640, 480};
    source.presentation = {0, 0, 640, 480};
    InputFrameContext context;
    // The snapshot reads every key and button up, so any down state UpdateInputState sees comes
    // from the events handled since the last frame.
    auto frame = [&] {
        TakeInputSnapshot(source);  // every key and button reads up
        UpdateInputState(context);
    };
    // A first frame settles the counters, so each case starts with all keys up.
    frame();
    const struct {
        int key;
        WindowEvent down, up;
    } cases[] = {
        {kKeyMouseLeft, Ev(WindowEventKind::MouseDown, 0, kMouseLeft), Ev(WindowEventKind::MouseUp, 0, kMouseLeft)},
        {kKeyMouseRight, Ev(WindowEventKind::MouseDown, 0, kMouseRight), Ev(WindowEventKind::MouseUp, 0, kMouseRight)},
        {0x41, Ev(WindowEventKind::KeyDown, 0, 0x41), Ev(WindowEventKind::KeyUp, 0, 0x41)},
        // The side buttons, and the left- and right-hand modifiers by their own codes.
        {kVkXButton1, Ev(WindowEventKind::MouseDown, 0, kMouseX1), Ev(WindowEventKind::MouseUp, 0, kMouseX1)},
        {kVkXButton2, Ev(WindowEventKind::MouseDown, 0, kMouseX2), Ev(WindowEventKind::MouseUp, 0, kMouseX2)},
        {kVkRShift, SidedKey(WindowEventKind::KeyDown, kVkShift, kVkRShift),
         SidedKey(WindowEventKind::KeyUp, kVkShift, kVkRShift)},
        {kVkLControl, SidedKey(WindowEventKind::KeyDown, kVkControl, kVkLControl),
         SidedKey(WindowEventKind::KeyUp, kVkControl, kVkLControl)},
        {kVkRMenu, SidedKey(WindowEventKind::SysKeyDown, kVkMenu, kVkRMenu),
         SidedKey(WindowEventKind::KeyUp, kVkMenu, kVkRMenu)},
    };
    // Each case sends down and up before a single frame. The key reads hold 1 and press 1 in that
    // frame, and hold -1 in the next. A third frame shows the press was not counted again. The
    // sided modifiers are read under their own side codes.
    for (const auto& c : cases) {
        HandleWindowMessage(c.down);
        HandleWindowMessage(c.up);
        frame();
        EXPECT_EQ(GetKeyHoldCounter(c.key), 1) << c.key;
        EXPECT_EQ(GetKeyPressCounter(c.key), 1u) << c.key;
        frame();
        EXPECT_EQ(GetKeyHoldCounter(c.key), -1) << c.key;
        frame();
        EXPECT_EQ(GetKeyPressCounter(c.key), 1u) << "counted once: " << c.key;
    }
}
}  // namespace
