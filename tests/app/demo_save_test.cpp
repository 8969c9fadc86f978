// The demo game's save and load keys: S saves the light's place, Enter moves the light, L brings the
// saved place back.
#include <gtest/gtest.h>

#include "app/demo_run.h"

#include <filesystem>
#include <string>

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
}  // namespace

TEST(DemoGame, SavesTheLightsPlaceAndLoadsItBack) {
    DemoRun run(24, SaveMoveLoadPass, true, [] {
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
