// The window procedure's decisions: the close box, system commands, maximise and restore, the
// monitor under the main window, the tray icon and the caption.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/windows/cursor_state.h"
#include "core/windows/window_messages.h"
#include "platform/backend.h"
#include "platform/dialogs/message_box.h"
#include "platform/input/input_source.h"
#include "platform/window/window_event.h"

namespace {

// The caption handed to the close box, expected back unchanged as the question's caption.
const std::string kCaption = "\x83Q\x81[\x83\x80";  // ゲーム
// Shift-JIS text the close question is expected to show.
const std::string kQuestion =
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";

// Headless runs with no preset answers and a reset cursor, so each question and cursor change a
// test sees is its own.
class CloseBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        ResetHeadlessInput();
        ResetCursorState();
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
    }
    void TearDown() override {
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
        ResetCursorState();
        ResetHeadlessInput();
        ForceHeadless(false);
    }
    // Handed to the close handling; every test expects it back at 0 once the question is over.
    std::atomic<uint8_t> questionOpen{0};
};

TEST_F(CloseBoxTest, EachCloseModeForMainAndSubWindows) {
    struct Case {
        const char* what;
        uint8_t mode;
        int answer;  // preset answer of the question, 0 for none asked
        // What the script is told, whether the quit flag is set, whether the window closes, and
        // whether that close ends the message loop.
        bool closeRequest, quit, closes, loopEnds;
    };
    // Mode 0 only reports a close request, mode 1 asks and acts on the answer, mode 3 closes just
    // this window, and mode 2 and an unlisted mode such as 7 quit.
    const Case cases[] = {
        {"tell the script", 0, 0, true, false, false, false},
        {"ask, yes", 1, kIdYes, false, true, true, true},
        {"ask, no", 1, kIdNo, false, false, false, false},
        {"this window only", 3, 0, false, false, true, false},
        {"program's quit", 2, 0, false, true, true, true},
        {"any other mode", 7, 0, false, true, true, true},
    };
    for (const Case& c : cases) {
        for (int window = 0; window < 2; ++window) {
            SCOPED_TRACE(std::string(c.what) + (window ? " (sub-window)" : " (main window)"));
            // Cleared on every pass, so asked holds only this call's question.
            ClearHeadlessMessageBoxRequests();
            // An answer is preset only where a question is expected, and in every other case asked
            // must stay empty.
            if (c.answer) PushHeadlessMessageBoxAnswer(c.answer);
            const CloseBoxOutcome o = HandleCloseBox(c.mode, kCaption, questionOpen);
            EXPECT_EQ(o.closeRequest, c.closeRequest);
            EXPECT_EQ(o.quitFlag, c.quit);
            EXPECT_EQ(o.closeWindow, c.closes);
            // In mode 3 the window closes but the loop goes on. In mode 0 nothing closes, so the
            // loop cannot end.
            EXPECT_EQ(o.closeWindow && DestroyEndsMessageLoop(c.mode), c.loopEnds);
            const std::vector<MessageBoxRequest> asked = HeadlessMessageBoxRequests();
            // Fatal here so that asked[0] is never read from an empty list.
            ASSERT_EQ(asked.size(), c.answer ? 1u : 0u);
            if (c.answer) {
                EXPECT_EQ(asked[0].captionSjis, kCaption);
                EXPECT_EQ(asked[0].textSjis, kQuestion);
                EXPECT_EQ(asked[0].flags, kMbYesNo | kMbIconInformation);
            }
            EXPECT_EQ(questionOpen.load(), 0);
        }
    }
}

TEST_F(CloseBoxTest, CursorIsShownBeforeTheQuestion) {
    // The hide request is applied and then synced, so the headless cursor really starts hidden.
    RequestCursorHidden();
    ApplyCursorVisibility();
    SyncPlatformCursor();
    ASSERT_FALSE(HeadlessCursorShown());
    PushHeadlessMessageBoxAnswer(kIdNo);
    // Taken after the hide, so the expected increase of one is the show alone.
    const int changesBefore = HeadlessCursorChanges();
    // With the preset "no" the question returns false.
    EXPECT_FALSE(AskCloseQuestion(kCaption, questionOpen));
    EXPECT_TRUE(HeadlessCursorShown());
    EXPECT_EQ(HeadlessCursorChanges(), changesBefore + 1);
    // The engine's own state agrees: shown once, and no request left pending.
    EXPECT_EQ(g_CursorState.shown.load(), 1);
    EXPECT_EQ(g_CursorState.pending.load(), kCursorNoRequest);
}

// ---- System commands ----

TEST(DecideSysCommand, MinimiseMaximiseRestoreAndTheScreenSaver) {
    // main allows maximising. sub is the window at index 2, and its other facts keep their
    // defaults.
    SysCommandFacts main;
    main.maximizeAllowed = 1;
    SysCommandFacts sub;
    sub.windowIndex = 2;

    SysCommandOutcome o = DecideSysCommand(kScMinimize, sub);
    EXPECT_TRUE(o.allowed);
    // For the window at index 2, both the minimise and the maximise requests read 3.
    EXPECT_EQ(o.minimizeRequest, 3);
    sub.minimizeAllowed = 0;
    // The command is compared with its low bits masked, so kScMinimize | 2 is still a minimise and
    // is refused once minimizeAllowed is 0.
    EXPECT_FALSE(DecideSysCommand(kScMinimize | 2, sub).allowed) << "the low bits do not count";

    // The maximise is refused while maximizeAllowed is unset, yet the request is still reported.
    o = DecideSysCommand(kScMaximize, sub);
    EXPECT_FALSE(o.allowed);
    EXPECT_EQ(o.maximizeRequest, 3);
    sub.maximizeAllowed = 1;
    o = DecideSysCommand(kScMaximize, sub);
    EXPECT_TRUE(o.allowed);
    EXPECT_FALSE(o.beginMaximize) << "a sub-window is simply maximised";

    // A main window that is not resizable begins the maximise, gets a thick sizing frame and needs
    // a device reset.
    main.direct3D = true;
    o = DecideSysCommand(kScMaximize, main);
    EXPECT_TRUE(o.allowed);
    EXPECT_EQ(o.maximizeRequest, 1);
    EXPECT_TRUE(o.beginMaximize);
    EXPECT_TRUE(o.frameChange && o.thickFrame) << "not resizable: a sizing frame for the maximised window";
    EXPECT_TRUE(o.deviceReset);
    main.resizable = true;
    EXPECT_FALSE(DecideSysCommand(kScMaximize, main).frameChange);
    // A full-screen main window never begins a maximise.
    main.fullScreen = true;
    EXPECT_FALSE(DecideSysCommand(kScMaximize, main).beginMaximize);
    main.fullScreen = false;

    // Restoring a resizable window only marks the restore pending. A non-resizable one also
    // changes its frame back to a thin one.
    o = DecideSysCommand(kScRestore, main);
    EXPECT_TRUE(o.allowed && o.restorePending);
    EXPECT_FALSE(o.frameChange);
    main.resizable = false;
    o = DecideSysCommand(kScRestore, main);
    EXPECT_TRUE(o.frameChange);
    EXPECT_FALSE(o.thickFrame);
    main.minimized = true;
    // A minimised window gets no pending restore.
    EXPECT_FALSE(DecideSysCommand(kScRestore, main).restorePending);

    // The default facts block the screen saver. Turning the block off, or setting
    // screenSaverBuild, lets it run.
    EXPECT_FALSE(DecideSysCommand(kScScreenSave, main).allowed);
    main.screenSaverBlock = false;
    EXPECT_TRUE(DecideSysCommand(kScScreenSave, main).allowed);
    main.screenSaverBlock = true;
    main.screenSaverBuild = true;
    EXPECT_TRUE(DecideSysCommand(kScScreenSave, main).allowed);

    // Reset-window-size is refused for default handling and runs as a menu command that needs a
    // device reset.
    o = DecideSysCommand(kScResetWindowSize, main);
    EXPECT_FALSE(o.allowed);
    EXPECT_TRUE(o.menuCommand);
    EXPECT_TRUE(o.deviceReset);
    EXPECT_TRUE(DecideSysCommand(kScMove, main).allowed);
}

TEST(MaximizeSizes, RestoreBringsBackTheSavedSizes) {
    MaximizeSizes s;
    s.clientWidth = 800;
    s.clientHeight = 600;
    s.presentWidth = 800;
    s.presentHeight = 600;
    // Without a pending restore, FinishRestore reports false.
    EXPECT_FALSE(FinishRestore(s)) << "nothing pending";
    BeginMaximize(s);
    EXPECT_TRUE(s.maximized);
    // While maximised the window follows the desktop.
    s.clientWidth = 1920;
    // The present size keeps 4:3 inside the maximised client, since 1017 * 4 / 3 = 1356.
    s.clientHeight = 1017;
    s.presentWidth = 1356;
    s.presentHeight = 1017;
    s.restorePending = true;
    EXPECT_TRUE(FinishRestore(s));
    MaximizeSizes expected;
    expected.clientWidth = expected.presentWidth = 800;
    expected.clientHeight = expected.presentHeight = 600;
    // The whole struct equals a fresh one holding 800 x 600, so maximized, restorePending and
    // whatever was saved are back to their defaults.
    EXPECT_EQ(s, expected);
}

TEST(FollowMainWindowMonitor, AMoveAcrossTwoMonitors) {
    const std::vector<MonitorRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    MonitorState state{monitors[0], 0, 1920, 1080};
    // The result is true only when the monitor changes, and a centre on the current monitor leaves
    // the state as it was.
    EXPECT_FALSE(FollowMainWindowMonitor(state, monitors, 900, 500));
    EXPECT_EQ(state, (MonitorState{monitors[0], 0, 1920, 1080}));
    EXPECT_TRUE(FollowMainWindowMonitor(state, monitors, 2000, 700));
    EXPECT_EQ(state, (MonitorState{monitors[1], 1, 2560, 1440}));
    // A centre off every monitor takes the nearest.
    EXPECT_FALSE(FollowMainWindowMonitor(state, monitors, 5000, -300));
    EXPECT_EQ(state.deviceIndex, 1);
    EXPECT_TRUE(FollowMainWindowMonitor(state, monitors, -40, 1200));
    EXPECT_EQ(state.deviceIndex, 0);
    // With an empty monitor list, the index is 0.
    EXPECT_EQ(MonitorIndexForPoint({}, 0, 0), 0);
}

TEST(DecideTrayNotify, DoubleClickAndRightReleaseAskForThePopup) {
    // Left press, double-click and right release are handled. Double-click and right release give
    // the same outcome. A right press is handled with every other flag false.
    EXPECT_EQ(DecideTrayNotify(true, kTrayIconId, kTrayLeftDown), (TrayOutcome{true, true, true, false, false}));
    EXPECT_EQ(DecideTrayNotify(true, kTrayIconId, kTrayLeftDoubleClick), (TrayOutcome{true, true, false, true, true}));
    EXPECT_EQ(DecideTrayNotify(true, kTrayIconId, kTrayRightUp), (TrayOutcome{true, true, false, true, true}));
    EXPECT_EQ(DecideTrayNotify(true, kTrayIconId, kTrayRightDown), (TrayOutcome{true, false, false, false, false}));
    // A different icon id, or a false first argument, is not handled at all.
    EXPECT_FALSE(DecideTrayNotify(true, 124, kTrayRightUp).handled);
    EXPECT_FALSE(DecideTrayNotify(false, kTrayIconId, kTrayRightUp).handled);
}

TEST(CaptionAndKeys, DoubleClickReportAndSwallowedKeys) {
    // With the first flag set and the second clear, index 2 gives request 3. Setting the second
    // flag or clearing the first gives 0.
    EXPECT_EQ(CaptionDoubleClickRequest(true, false, 2), 3);
    EXPECT_EQ(CaptionDoubleClickRequest(true, true, 0), 0);
    EXPECT_EQ(CaptionDoubleClickRequest(false, false, 0), 0);
    EXPECT_TRUE(SwallowedSystemKey(121));
    EXPECT_TRUE(SwallowedSystemKey(18));
    EXPECT_FALSE(SwallowedSystemKey(0x58));
}

}  // namespace
