// The demo game's save and load keys: S saves the light's place, Enter moves the light, L brings the
// saved place back, in the same run and in a later one (L and the popup's Load).
#include <gtest/gtest.h>

#include "app/demo_run.h"

#include <filesystem>
#include <string>
#include <vector>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/env_override.h"
#include "platform/input/input_source.h"
#include "platform/input/virtual_key_table.h"
#include "platform/menus/menu_headless.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"
#include "platform/window/window_system.h"
#include "script/task_scheduler.h"

namespace {
// The demo's keys, pressed on given passes and released on the next; the light's place is noted
// after each step.
struct LightPlace {
    int64_t x = -1, y = -1;
};
int g_DemoPass = 0;
LightPlace g_AfterSave, g_AfterMove, g_AfterLoad;

LightPlace Light() {
    const CgLayer* l = NodeLayer(FindCgNode("W0/light", false));
    return l ? LightPlace{l->x, l->y} : LightPlace{};
}

int SaveMoveLoadPass() {
    const int n = ++g_DemoPass;
    // Keys reach the scripts while the main window has the focus.
    if (n == 1) InjectWindowEvent(MakeWindowEvent(WindowEventKind::FocusGained, g_ScreenWindows[0]->windowHandle));
    constexpr int kKeyS = 'S', kKeyL = 'L', kKeyEnter = 13;
    const struct {
        int pass, key;
    } presses[] = {{5, kKeyS}, {10, kKeyEnter}, {15, kKeyL}};
    for (const auto& p : presses) {
        if (n == p.pass) SetHeadlessKeyDown(p.key, true);
        if (n == p.pass + 3) SetHeadlessKeyDown(p.key, false);
    }
    RunTaskTree(g_TaskTree.root);
    if (n == 9) g_AfterSave = Light();
    if (n == 14) g_AfterMove = Light();
    if (n == 20) g_AfterLoad = Light();
    return 0;
}
// A first run: Enter sends the light to the second place, S saves it there. A second run of the same
// game folder: L at once, then Space and the popup's Load.
LightPlace g_AtStart, g_AfterLKey, g_AfterSpace, g_AfterPopupLoad;

void PressOn(int n, int pass, int key) {
    if (n == pass) SetHeadlessKeyDown(key, true);
    if (n == pass + 3) SetHeadlessKeyDown(key, false);
}

int MoveAndSavePass() {
    const int n = ++g_DemoPass;
    if (n == 1) InjectWindowEvent(MakeWindowEvent(WindowEventKind::FocusGained, g_ScreenWindows[0]->windowHandle));
    PressOn(n, 3, 13);   // Enter
    PressOn(n, 8, 'S');
    RunTaskTree(g_TaskTree.root);
    if (n == 12) g_AfterSave = Light();
    return 0;
}

int LoadAfterRestartPass() {
    const int n = ++g_DemoPass;
    if (ScreenWindow* main = g_ScreenWindows[0]) main->active = 1;
    PressOn(n, 3, 'L');
    PressOn(n, 8, ' ');
    SetHeadlessMouseButtons(n >= 13 && n < 16 ? kSdlButtonRightMask : 0);  // the player takes "Load" from the popup
    RunTaskTree(g_TaskTree.root);
    if (n == 2) g_AtStart = Light();
    if (n == 7) g_AfterLKey = Light();
    if (n == 12) g_AfterSpace = Light();
    if (n == 20) g_AfterPopupLoad = Light();
    return 0;
}
}  // namespace

TEST(DemoGame, LoadWorksAfterARestartFromTheSaveOfAnEarlierRun) {
    DemoRun first(14, MoveAndSavePass, [] { g_DemoPass = 0; });
    EXPECT_EQ(first.status, 0);
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;
    ASSERT_TRUE(std::filesystem::exists(first.GameFolder() + "/save/demo.sd"));
    EXPECT_EQ(g_AfterSave.x, 432);  // the second place
    EXPECT_EQ(g_AfterSave.y, 96);

    DemoRun second(24, LoadAfterRestartPass, [] {
        g_DemoPass = 0;
        ResetHeadlessMenus();
        SetHeadlessCursorPos(700, 500);  // over the window, as in the menu test
        PushHeadlessMenuChoice(32);
    }, first.GameFolder());
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;
    EXPECT_EQ(g_AtStart.x, 272);  // every run starts with the light in the centre
    EXPECT_EQ(g_AtStart.y, 192);
    EXPECT_EQ(g_AfterLKey.x, 432) << "L did nothing after the restart";
    EXPECT_EQ(g_AfterLKey.y, 96);
    EXPECT_FALSE(g_AfterSpace.x == 432 && g_AfterSpace.y == 96) << "Space left the light where it was";
    const std::vector<HeadlessPopupRecord> popups = HeadlessPopups();
    ASSERT_EQ(popups.size(), 1u);
    const std::vector<PlatformMenuItem>& items = popups[0].tree.menus[static_cast<size_t>(popups[0].root)];
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[4].caption, "Load");
    EXPECT_FALSE(items[4].grayed) << "the popup's Load is grayed although a save is there";
    EXPECT_EQ(g_AfterPopupLoad.x, 432);
    EXPECT_EQ(g_AfterPopupLoad.y, 96);
    ResetHeadlessInput();
    ResetHeadlessMenus();
}

TEST(DemoGame, SavesTheLightsPlaceAndLoadsItBack) {
    DemoRun run(24, SaveMoveLoadPass, [] {
        g_DemoPass = 0;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;
    EXPECT_TRUE(std::filesystem::exists(run.GameFolder() + "/save/demo.sd"));
    EXPECT_EQ(g_AfterSave.x, 272);
    EXPECT_EQ(g_AfterSave.y, 192);
    EXPECT_EQ(g_AfterMove.x, 432);  // Enter sent it to the second place
    EXPECT_EQ(g_AfterMove.y, 96);
    EXPECT_EQ(g_AfterLoad.x, 272);  // L brought back the saved place
    EXPECT_EQ(g_AfterLoad.y, 192);
}
