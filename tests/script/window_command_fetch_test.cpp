// The window and mouse commands as scripts write them: arguments reach the window layer by their
// ids, and the information command stores into integer, real and string targets.
#include <gtest/gtest.h>

#include "core/threads/engine_locks.h"
#include "core/windows/cursor_state.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_procedure.h"
#include "layers/layer_tree.h"
#include "platform/backend.h"
#include "platform/input/input_source.h"
#include "platform/window/window_headless.h"
#include "script/variable_access.h"
#include "script/window_command_fetch.h"
#include "tests/script/script_run_fixture.h"

namespace script_test {
namespace {

// A test fixture that brings up a headless window system with one 640×480 main screen window and
// registers the window commands, so scripts run through the base script fixture can drive real
// window records. Each test starts a script, runs task passes until the script reaches its long
// wait, and then checks the results. It reads those results from the variable store, the screen
// window records and the headless window and cursor state. SetUp and TearDown bracket every test
// so that the headless mode and the cursor and input state do not leak into other tests.
class WindowCommandFetchTest : public ScriptRunTest {
protected:
    void SetUp() override {
        ScriptRunTest::SetUp();
        // Headless mode is forced before the window system starts, so windows become records that
        // HeadlessWindow can read back.
        ForceHeadless(true);
        ResetHeadlessWindows();
        ResetHeadlessInput();
        InitLocks();
        ASSERT_TRUE(InitWindowSystem());
        ResetCursorState();
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
        // The root layers come before the screen windows; g_ScreenWindows[0] is then the main
        // window set up below.
        ASSERT_EQ(CreateScreenWindows(), 0);
        ScreenWindow* main = g_ScreenWindows[0];
        main->logicalWidth = 640;
        main->logicalHeight = 480;
        InitScreenWindow(main, "main");
        g_Display.desktopWidth = 1920;
        g_Display.desktopHeight = 1080;
        g_Display.clientWidth = g_Display.presentWidth = 640;
        g_Display.clientHeight = g_Display.presentHeight = 480;
        g_WindowCreated[0] = 1;
        ASSERT_EQ(CreateGameWindow(main, "main"), 1);
        RegisterWindowCommands();
    }
    // Teardown runs in reverse and turns headless mode off last, before the base fixture ends the
    // script state.
    void TearDown() override {
        FreeScreenWindows();
        ShutdownWindowSystem();
        ResetCursorState();
        ResetHeadlessInput();
        ForceHeadless(false);
        ScriptRunTest::TearDown();
    }
    // Drains the queued window events through the window procedure, so changes that commands only
    // queue, such as hiding, are in place before the checks.
    static void Pump() {
        WindowEvent e;
        while (PollWindowEvent(&e)) HandleWindowMessage(e);
    }
};

TEST_F(WindowCommandFetchTest, WindowCommandsAndInformationIntoEachTargetType) {
    // The three declarations take numbers 1000, 1001 and 1002 in order, which the checks read; the
    // long wait keeps the task parked after the last command.
    Start(".var int n[4]\n"
          ".var real r\n"
          ".var str s[2]\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  window window=1, caption=\"two\", width=200, height=100, x=50, close=3\n"
          "  windowinfo window=1, result=n[0], width=1\n"
          "  windowinfo window=1, result=r, clientheight=1\n"
          "  windowinfo window=1, result=s[0], caption=1\n"
          "  windowinfo window=2, result=s[1], caption=1\n"
          "  windowinfo window=0, result=n[1], exists=1\n"
          "  windowinfo window=3, result=n[2], exists=1\n"
          "  hidewindow window=1\n"
          "  mouse mode=0, delay=1500, cursor=3\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    Pump();
    // On failure the message shows the first report's text.
    ASSERT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;
    EXPECT_EQ(GetIntVarElement(1000, 0), 200);
    EXPECT_DOUBLE_EQ(GetRealVarElement(1001, 0), 100.0);
    ASSERT_NE(GetStringVarElement(1002, 0), nullptr);
    EXPECT_EQ(*GetStringVarElement(1002, 0), "two");
    ASSERT_NE(GetStringVarElement(1002, 1), nullptr);
    EXPECT_EQ(*GetStringVarElement(1002, 1), "");
    EXPECT_EQ(GetIntVarElement(1000, 1), 1);
    EXPECT_EQ(GetIntVarElement(1000, 2), 0);
    ScreenWindow* one = g_ScreenWindows[1];
    EXPECT_EQ(one->closeMode, 3);
    EXPECT_EQ(one->x, 50);
    const HeadlessWindowRecord w = *HeadlessWindow(one->windowHandle);
    EXPECT_EQ(w.client.width, 200);
    EXPECT_FALSE(w.shown);
    // mouse mode=0 is expected to hide the cursor, and cursor=3 gives the cross shape.
    EXPECT_EQ(g_CursorState.mode.load(), kCursorModeHidden);
    EXPECT_EQ(g_CursorState.hideDelayMs.load(), 1500);
    EXPECT_EQ(HeadlessCursor().shape, SystemCursor::Cross);
}

TEST_F(WindowCommandFetchTest, ExistsIntoAStringTargetIsRefused) {
    Start(".var str s\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  windowinfo window=0, result=s, exists=1\n"
          "  trace 1\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    // Storing the exists flag into a text variable reports the same wrong-type code as storing a
    // number into text.
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{101140}));
    // trace 1 never runs, because the task yields when the error is reported.
    EXPECT_TRUE(Values().empty()) << "the task yields after the error";
}

}  // namespace
}  // namespace script_test
