// The demo game's handle at the top right drags the window: a click on it starts a move of the
// window as a drag of the caption would, and does not move the light; a click beside it does not.
#include <gtest/gtest.h>

#include "app/demo_run.h"

#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/threads/frame_state.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "platform/input/input_source.h"
#include "platform/input/virtual_key_table.h"
#include "platform/window/window_headless.h"
#include "script/task_scheduler.h"

namespace {
struct Look {
    int drags;
    int64_t lightX, lightY;
};
std::vector<Look>& Looks() {
    static std::vector<Look> looks;
    return looks;
}

// The player presses the left button on the handle in frame 3 and beside it in frame 8, holding it
// for two frames each time.
int PassDraggingTheHandle() {
    const uint64_t frame = g_FramePacing.frameCounter;
    ScreenWindow* main = g_ScreenWindows[0];
    if (!main) return 0;
    main->active = 1;
    SetHeadlessMouseButtons(frame == 3 || frame == 4 || frame == 8 || frame == 9 ? kSdlButtonLeftMask : 0);
    if (frame == 3)
        InjectWindowEvent(MakeWindowEvent(WindowEventKind::MouseDown, main->windowHandle, kMouseLeft, 0, 600, 12));
    if (frame == 8)
        InjectWindowEvent(MakeWindowEvent(WindowEventKind::MouseDown, main->windowHandle, kMouseLeft, 0, 560, 12));
    RunTaskTree(g_TaskTree.root);
    const CgLayer* light = NodeLayer(FindCgNode("W0/light", false));
    Looks().push_back({HeadlessWindow(main->windowHandle)->dragCount, light ? light->x : -1, light ? light->y : -1});
    return 0;
}
}  // namespace

TEST(DemoGame, TheHandleDragsTheWindow) {
    DemoRun run(12, PassDraggingTheHandle, [] { Looks().clear(); });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(GetErrorReports().empty());
    ASSERT_GE(Looks().size(), 11u);
    EXPECT_EQ(Looks()[2].drags, 0);
    EXPECT_EQ(Looks()[4].drags, 1) << "the click on the handle moves the window";
    EXPECT_EQ(Looks()[4].lightX, 272) << "and leaves the light";
    EXPECT_EQ(Looks()[10].drags, 1) << "a click beside the handle does not";
    EXPECT_NE(Looks()[10].lightX, 272) << "it moves the light";
}
