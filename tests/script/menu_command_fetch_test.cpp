// The menu and tray commands as scripts write them: items made with priorities and operators, the
// information command into each target type, a popup whose choice the script reads back from
// menu_command (132), and the refusals.
#include <gtest/gtest.h>

#include "core/threads/engine_locks.h"
#include "core/windows/display_modes.h"
#include "core/windows/menus/menu_display.h"
#include "core/windows/menus/tray_icon.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_procedure.h"
#include "layers/layer_tree.h"
#include "platform/backend.h"
#include "platform/input/input_source.h"
#include "platform/menus/menu_headless.h"
#include "platform/window/window_headless.h"
#include "script/menu_command_fetch.h"
#include "script/variable_access.h"
#include "tests/script/script_run_fixture.h"

namespace script_test {
namespace {

class MenuCommandFetchTest : public ScriptRunTest {
protected:
    void SetUp() override {
        ScriptRunTest::SetUp();
        // The headless backend is forced and its windows, input and menus are reset before the
        // window system starts, so each test begins with no leftover popups or queued choices.
        ForceHeadless(true);
        ResetHeadlessWindows();
        ResetHeadlessInput();
        ResetHeadlessMenus();
        InitLocks();
        ASSERT_TRUE(InitWindowSystem());
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
        ASSERT_EQ(CreateScreenWindows(), 0);
        // The main screen window gets the same 640x480 logical size as the root layers before the
        // game window is created for it.
        ScreenWindow* main = g_ScreenWindows[0];
        main->logicalWidth = 640;
        main->logicalHeight = 480;
        InitScreenWindow(main, "main");
        g_WindowCreated[0] = 1;
        ASSERT_EQ(CreateGameWindow(main, "main"), 1);
        // The menu tree payload is attached and the menu hooks are installed only after the game
        // window exists; the script commands are registered last.
        ASSERT_EQ(AttachMenuTreePayload(), 0);
        InstallWindowMenuHooks();
        RegisterMenuCommands();
    }
    void TearDown() override {
        // Teardown runs roughly in reverse: menus and hooks go before the windows are freed and
        // the window system shuts down, and the headless mode is lifted just before the base
        // fixture ends.
        DestroyAllMenus();
        SetWindowMenuHooks({});
        FreeScreenWindows();
        ShutdownWindowSystem();
        ResetHeadlessInput();
        ResetHeadlessMenus();
        ForceHeadless(false);
        ScriptRunTest::TearDown();
    }
    static void Pump() {
        WindowEvent e;
        while (PollWindowEvent(&e)) HandleWindowMessage(e);
    }
    // The end of a frame: the popup shows and its answer reaches the window.
    static void EndFrame() {
        ShowPendingPopupMenu();
        Pump();
    }
};

TEST_F(MenuCommandFetchTest, ItemsInformationAndPopupChoicesReachTheScript) {
    Start(".var int n[8]\n"
          ".var real r\n"
          ".var str s[2]\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  menu path=\"file/\", caption=\"File\", priority=1\n"
          "  menu path=\"file/open\", caption=\"Open\", priority=10, id=100\n"
          "  menu path=\"file/close\", caption=\"Close\", priority=3, id=101, checked=1\n"
          "  menu path=\"file/close\", priority -= 5\n"
          "  menuinfo result=n[0], path=\"file/close\", priority=1\n"
          "  menuinfo result=n[1], path=\"file/close\", checked=1\n"
          "  menuinfo result=n[2], path=\"file/open\", exists=1\n"
          "  menuinfo result=n[3], path=\"file/none\", exists=1\n"
          "  menuinfo result=r, path=\"file/open\", id=1\n"
          "  menuinfo result=s[0], path=\"file/open\", caption=1\n"
          "  menuinfo result=n[4], path=\"file/open\", enabled=1, visible=1\n"
          "  popup path=\"file/\", show=1\n"
          "  wait frames=1\n"
          "  trace menu_command\n"
          "  popup path=\"file/\", show=1\n"
          "  wait frames=1\n"
          "  trace menu_command\n"
          "  menudel path=\"file/\"\n"
          "  menuinfo result=n[5], path=\"file/open\", exists=1\n"
          "  wait frames=1000000\n");
    // Only one choice is queued. The first popup returns id 100; the second finds none and is
    // dismissed, which leaves menu_command at 0.
    PushHeadlessMenuChoice(100);
    RunTaskPasses();
    ASSERT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;
    // Variable numbers 1000, 1001 and 1002 are n, r and s in their declaration order. Lowering
    // priority 3 by 5 gives -2, which is raised to the floor of 1.
    EXPECT_EQ(GetIntVarElement(1000, 0), 1) << "3 - 5 is raised to 1";
    EXPECT_EQ(GetIntVarElement(1000, 1), 1);
    EXPECT_EQ(GetIntVarElement(1000, 2), 1);
    EXPECT_EQ(GetIntVarElement(1000, 3), 0);
    // The id lands in the real target as 100.0.
    EXPECT_DOUBLE_EQ(GetRealVarElement(1001, 0), 100.0);
    ASSERT_NE(GetStringVarElement(1002, 0), nullptr);
    EXPECT_EQ(*GetStringVarElement(1002, 0), "Open");
    // With both enabled and visible asked for, the answer is visible's.
    EXPECT_EQ(GetIntVarElement(1000, 4), 1) << "visible comes before enabled";
    // The first popup: "Open" chosen. The second: dismissed.
    for (int frame = 0; frame < 4; ++frame) {
        EndFrame();
        RunTaskPasses();
    }
    EXPECT_EQ(Values(), (std::vector<int64_t>{100, 0}));
    // After menudel removed "file/" and its children, "file/open" no longer exists.
    EXPECT_EQ(GetIntVarElement(1000, 5), 0);
    EXPECT_EQ(HeadlessPopups().size(), 2u);
}

TEST_F(MenuCommandFetchTest, ExistsIntoAStringTargetIsRefused) {
    Start(".var str s\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  menuinfo result=s, path=\":M0/\", exists=1\n"
          "  trace 1\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    // The script stops at the refused menuinfo, so the later trace never runs.
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{101140}));
    EXPECT_TRUE(Values().empty()) << "the task yields after the error";
}

TEST_F(MenuCommandFetchTest, TrayCommandShowsTheIconWithItsTooltip) {
    Start(".script main.txt\n"
          "*SYSTEM_START\n"
          "  tray on=1, tip=\"Qokari\"\n"
          "  trace 1\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    EXPECT_EQ(Values(), (std::vector<int64_t>{1}));
    EXPECT_TRUE(HeadlessTray().shown);
    EXPECT_EQ(HeadlessTray().icon.tooltip, "Qokari");
    // No icon was named in the command, and the shown icon is the program's own.
    EXPECT_TRUE(HeadlessTray().icon.programIcon);
}

}  // namespace
}  // namespace script_test
