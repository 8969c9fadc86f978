// The demo game's name field: a click into it, typing and Enter name the light; the script reads the
// name back into its debug log, and the click and the keys do not move the light.
#include <gtest/gtest.h>

#include "app/demo_run.h"

#include <filesystem>
#include <fstream>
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
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"
#include "platform/window/window_system.h"
#include "script/task_scheduler.h"

namespace {
int g_NamePass = 0;
bool g_PointBeforeClick = true;  // the pointer moves onto the field before the click
int64_t g_BoxX = -1, g_BoxY = -1;

void Inject(WindowEventKind kind, int a = 0, std::string text = {}) {
    WindowEvent e = MakeWindowEvent(kind, g_ScreenWindows[0]->windowHandle, a);
    e.text = std::move(text);
    InjectWindowEvent(std::move(e));
}

int NameTheLightPass() {
    const int n = ++g_NamePass;
    const PlatformWindow main = g_ScreenWindows[0]->windowHandle;
    constexpr int kEnter = 13, kBackspace = 8;
    switch (n) {
    case 1: Inject(WindowEventKind::FocusGained); break;
    case 2: {
        if (!g_PointBeforeClick) break;
        const ScreenRect client = GetPlatformWindowClientRect(main).value_or(ScreenRect{});
        SetHeadlessCursorPos(client.x + 430, client.y + 455);  // inside the field
        break;
    }
    case 4:
        SetHeadlessMouseButtons(kSdlButtonLeftMask);
        InjectWindowEvent(MakeWindowEvent(WindowEventKind::MouseDown, main, kMouseLeft, 0, 430, 455));
        break;
    case 6: SetHeadlessMouseButtons(0); break;
    case 8:
        Inject(WindowEventKind::KeyDown, kBackspace);
        Inject(WindowEventKind::TextInput, 0, "u");
        break;
    case 10: SetHeadlessKeyDown(kEnter, true); break;
    case 13: SetHeadlessKeyDown(kEnter, false); break;
    default: break;
    }
    RunTaskTree(g_TaskTree.root);
    if (const CgLayer* box = NodeLayer(FindCgNode("W0/input edit", false))) {
        g_BoxX = box->x;
        g_BoxY = box->y;
    }
    return 0;
}
}  // namespace

TEST(DemoGame, TheNameFieldNamesTheLight) {
    DemoRun run(18, NameTheLightPass, [] {
        g_NamePass = 0;
        g_PointBeforeClick = true;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;

    EXPECT_EQ(g_BoxX, 424);
    EXPECT_EQ(g_BoxY, 446);
    std::ifstream log(run.GameFolder() + "/debuglog.txt", std::ios::binary);
    std::vector<std::string> notes;
    for (std::string line; std::getline(log, line);)
        if (line.rfind("demo: ", 0) == 0) notes.push_back(line);
    // The click went to the field and Enter to the naming: the light stayed where it was.
    EXPECT_EQ(notes, (std::vector<std::string>{"demo: started", "demo: the light is called Hikaru"}));
}

// The click is judged where it happened: the pointer reached the field in the same moment as the
// click, so the last frame saw it elsewhere.
TEST(DemoGame, AClickIntoTheNameFieldCountsWhereItHappened) {
    DemoRun run(18, NameTheLightPass, [] {
        g_NamePass = 0;
        g_PointBeforeClick = false;
        SetHeadlessCursorPos(5, 5);
    });
    EXPECT_EQ(run.status, 0);
    std::ifstream log(run.GameFolder() + "/debuglog.txt", std::ios::binary);
    std::vector<std::string> notes;
    for (std::string line; std::getline(log, line);)
        if (line.rfind("demo: ", 0) == 0) notes.push_back(line);
    EXPECT_EQ(notes, (std::vector<std::string>{"demo: started", "demo: the light is called Hikaru"}));
}

namespace {
// A click into the name field in frame 4, a click on the sky in frame 8, S held in frames 11 and 12.
int g_ClickAwayPass = 0;
int ClickAwayPass() {
    const int n = ++g_ClickAwayPass;
    ScreenWindow* main = g_ScreenWindows[0];
    const PlatformWindow window = main->windowHandle;
    if (n == 1) InjectWindowEvent(MakeWindowEvent(WindowEventKind::FocusGained, window));
    if (n == 4) InjectWindowEvent(MakeWindowEvent(WindowEventKind::MouseDown, window, kMouseLeft, 0, 430, 455));
    if (n == 8) InjectWindowEvent(MakeWindowEvent(WindowEventKind::MouseDown, window, kMouseLeft, 0, 100, 100));
    SetHeadlessKeyDown('S', n == 11 || n == 12);
    RunTaskTree(g_TaskTree.root);
    return 0;
}
}  // namespace

// A click outside the name field ends the naming: the shortcuts work again (S saves).
TEST(DemoGame, AClickOutsideTheNameFieldEndsTheNaming) {
    DemoRun run(18, ClickAwayPass, [] {
        g_ClickAwayPass = 0;
        SetHeadlessCursorPos(5, 5);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_TRUE(std::filesystem::exists(run.GameFolder() + "/save/demo.sd")) << "S saved after the click away";
}
