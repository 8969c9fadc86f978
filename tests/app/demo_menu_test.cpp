// The demo game's menus: the menu bar on the main window, a right click that opens the popup menu
// at the pointer, and the script answering the choices (the light goes back to the centre, the
// music item is unchecked in the rebuilt bar).
#include <gtest/gtest.h>

#include "app/demo_run.h"

#include <string>
#include <vector>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/threads/frame_state.h"
#include "core/windows/input.h"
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
#include "script/task_scheduler.h"

namespace {

struct LightAt {
    uint64_t frame;
    int64_t x, y;
};
std::vector<LightAt>& Lights() {
    static std::vector<LightAt> lights;
    return lights;
}
std::optional<PlatformMenuTree>& LastBar() {
    static std::optional<PlatformMenuTree> bar;
    return bar;
}

// Enter in frame 3 sends the light away; the right button in frame 6 opens the popup (the player
// takes "Centre the light"); in frame 10 the player takes "Music" from the menu bar.
int PassWithMenus() {
    const uint64_t frame = g_FramePacing.frameCounter;
    ScreenWindow* main = g_ScreenWindows[0];
    if (main) main->active = 1;
    SetHeadlessKeyDown(0x0D, frame == 3);  // Enter
    SetHeadlessMouseButtons(frame == 6 ? kSdlButtonRightMask : 0);
    if (frame == 10 && main)
        InjectWindowEvent(MakeWindowEvent(WindowEventKind::MenuCommand, main->windowHandle, 22));
    RunTaskTree(g_TaskTree.root);
    if (const CgLayer* light = NodeLayer(FindCgNode("W0/light", false))) Lights().push_back({frame, light->x, light->y});
    if (main) LastBar() = HeadlessMenuBar(main->windowHandle);
    return 0;
}

}  // namespace

TEST(DemoGame, MenuBarAndRightClickPopupAreAnsweredByTheScript) {
    DemoRun run(14, PassWithMenus, [] {
        ResetHeadlessMenus();
        Lights().clear();
        LastBar().reset();
        SetHeadlessCursorPos(700, 500);
        PushHeadlessMenuChoice(11);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;

    // The popup opened once, at the pointer, with the script's items.
    const std::vector<HeadlessPopupRecord> popups = HeadlessPopups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].x, 700);
    EXPECT_EQ(popups[0].y, 500);
    EXPECT_EQ(popups[0].answer, 11u);
    const std::vector<PlatformMenuItem>& items = popups[0].tree.menus[static_cast<size_t>(popups[0].root)];
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].caption, "Centre the light");
    EXPECT_TRUE(items[2].separator);
    EXPECT_TRUE(items[4].grayed) << "Load waits for a save";

    // Enter moved the light; the popup's choice brought it back to the centre.
    ASSERT_GE(Lights().size(), 12u);
    bool away = false, back = false;
    for (const LightAt& l : Lights()) {
        if (l.x != 272 || l.y != 192) away = true;
        else if (away) back = true;
    }
    EXPECT_TRUE(away);
    EXPECT_TRUE(back);

    // The bar: "Light" and "View"; after the Music choice the rebuilt bar shows it unchecked.
    ASSERT_TRUE(LastBar().has_value());
    const PlatformMenuTree& bar = *LastBar();
    ASSERT_FALSE(bar.menus.empty());
    ASSERT_EQ(bar.menus[0].size(), 2u);
    EXPECT_EQ(bar.menus[0][0].caption, "Light");
    EXPECT_EQ(bar.menus[0][1].caption, "View");
    const std::vector<PlatformMenuItem>& view = bar.menus[static_cast<size_t>(bar.menus[0][1].submenu)];
    ASSERT_EQ(view.size(), 3u);
    EXPECT_EQ(view[2].caption, "Music");
    EXPECT_FALSE(view[2].checked);

    ResetHeadlessInput();
    ResetHeadlessMenus();
}

namespace {
// The player right-clicks in frame 3 (the popup opens at the end of frame 4), and holds the key that
// chooses or closes in the popup from frame 4 to 8, its repeat arriving in frame 6; in frames 11
// and 12 the same key is pressed again for the game.
int g_MenuKey = 0;
uint64_t g_LastFrame = 0;
int64_t g_KeyPressesAfterMenu = -1;
uint64_t g_PressesAtStart = 0;  // the counters run for the process's life

int PassWithMenuKey() {
    const uint64_t frame = g_FramePacing.frameCounter;
    g_LastFrame = frame;
    ScreenWindow* main = g_ScreenWindows[0];
    if (main) main->active = 1;
    SetHeadlessMouseButtons(frame == 3 ? kSdlButtonRightMask : 0);
    const bool held = (frame >= 4 && frame <= 8) || frame == 11 || frame == 12;
    SetHeadlessKeyDown(g_MenuKey, held);
    if (main && frame == 6) InjectWindowEvent(MakeWindowEvent(WindowEventKind::KeyDown, main->windowHandle, g_MenuKey));
    if (main && frame == 9) InjectWindowEvent(MakeWindowEvent(WindowEventKind::KeyUp, main->windowHandle, g_MenuKey));
    if (frame == 1) g_PressesAtStart = GetKeyPressCounter(g_MenuKey);
    if (frame == 10) g_KeyPressesAfterMenu = static_cast<int64_t>(GetKeyPressCounter(g_MenuKey) - g_PressesAtStart);
    RunTaskTree(g_TaskTree.root);
    return 0;
}
}  // namespace

// A key used in a menu is the menu's until released: Enter that chooses an item does not also send
// the light on, and Escape that closes the menu does not end the demo. Pressed again afterwards, it
// is the game's.
TEST(DemoGame, KeysUsedInAMenuDoNotReachTheGame) {
    const struct {
        int key;
        uint32_t choice;
    } cases[] = {{0x0D, 11}, {0x1B, 0}};
    for (const auto& c : cases) {
        DemoRun run(16, PassWithMenuKey, [&] {
            ResetHeadlessMenus();
            g_MenuKey = c.key;
            g_LastFrame = 0;
            g_KeyPressesAfterMenu = -1;
            SetHeadlessCursorPos(700, 500);
            PushHeadlessMenuChoice(c.choice);
        });
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(HeadlessPopups().size(), 1u) << c.key;
        EXPECT_EQ(HeadlessPopups()[0].answer, c.choice);
        EXPECT_EQ(g_KeyPressesAfterMenu, 0) << "the menu's key reached the game: " << c.key;
        if (c.key == 0x0D) {
            EXPECT_EQ(GetKeyPressCounter(c.key) - g_PressesAtStart, 1u) << "pressed again, it is the game's";
        }
        if (c.key == 0x1B) {
            EXPECT_EQ(g_LastFrame, 12u) << "Escape pressed again ends the demo";
        }
    }
    ResetHeadlessInput();
    ResetHeadlessMenus();
}

namespace {
// The player right-clicks in frame 3; a polite kill arrives in the frame whose script asks for the
// popup, as the popup opens.
int PassKilledWithAPopup() {
    const uint64_t frame = g_FramePacing.frameCounter;
    g_LastFrame = frame;
    ScreenWindow* main = g_ScreenWindows[0];
    if (main) main->active = 1;
    SetHeadlessMouseButtons(frame == 3 ? kSdlButtonRightMask : 0);
    RunTaskTree(g_TaskTree.root);
    if (g_WindowEvents.popupRequest != 0) NoteTerminateSignal();  // as SIGTERM would
    return 0;
}
}  // namespace

// A polite kill closes an open popup menu (nothing is chosen) and the demo ends in order.
TEST(DemoGame, ASignalClosesAnOpenPopupAndTheDemoEnds) {
    DemoRun run(40, PassKilledWithAPopup, [] {
        ResetHeadlessMenus();
        g_LastFrame = 0;
        SetHeadlessCursorPos(700, 500);
        PushHeadlessMenuChoice(11);
    });
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(HeadlessPopups().size(), 1u);
    EXPECT_EQ(HeadlessPopups()[0].answer, 0u) << "the popup closed without a choice";
    EXPECT_LT(g_LastFrame, 10u) << "the demo ended";
    EXPECT_FALSE(HeadlessWindows().back().exists);
    ResetHeadlessMenus();
}
