// The renderer driven by assembled scripts: the layer command makes texture layers, names the
// capture layer and asks for a frame; the operation command pastes and captures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/settings.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_steps.h"
#include "layers/cg_layer.h"
#include "layers/layer_command.h"
#include "layers/layer_operation_command.h"
#include "layers/layer_tree.h"
#include "platform/dialogs/message_box.h"
#include "render/compositor.h"
#include "render/gpu/gpu_renderer.h"
#include "render/render_state.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/script_data.h"
#include "script/task_scheduler.h"
#include "tests/script/script_test_support.h"

namespace {

// The root layers, the screen window's logical size and the capture picture all use 80 x 60, so
// the capture covers the whole screen the renderer composes.
constexpr int kW = 80, kH = 60;
// Command slot the wait handler is registered on and whose arguments FetchCommandArgs reads.
constexpr int kSlotWait = 104;

// Handles each script's trailing wait. It fetches the slot's arguments and sets the current task's
// frame wait from argument 0, so the task yields after its last line. It returns -1 on both paths.
int WaitFrames() {
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    g_CurrentTask->frameWait = static_cast<uint32_t>(g_CommandArgs.Value(0, 1));
    return -1;
}

// Gives each position its own opaque colour, so a copy placed at the wrong offset fails the
// comparison. At (5, 7), red is 45 and green is 91, giving 0xFF2D5B5A.
uint32_t Pixel(int x, int y) { return 0xFF000000u | uint32_t(x * 9) << 16 | uint32_t(y * 13) << 8 | 0x5A; }

class RendererScriptTest : public script_test::ScriptStateTest {
protected:
    // Builds a headless scene: interpreter and task payloads, an 80 x 60 root, the lay and wait
    // handlers, one screen window, and a Direct3D device initialised with the GPU flag already
    // raised.
    void SetUp() override {
        ScriptStateTest::SetUp();
        ClearHeadlessMessageBoxRequests();
        ResetCgOperations();
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        ASSERT_EQ(CreateRootLayers(kW, kH), 0);
        RegisterLayerCommands();
        RegisterCommandHandler(kSlotWait, WaitFrames);
        ASSERT_EQ(CreateScreenWindows(), 0);
        g_ScreenWindows[0]->logicalWidth = kW;
        g_ScreenWindows[0]->logicalHeight = kH;
        // The window's layer set is the W0 group, so the renderer draws the same tree that the lay
        // commands edit.
        g_ScreenWindows[0]->layerSet = FindCgNode("W0", true);
        g_EngineSettings = EngineSettings{};
        InstallGpuRenderer();
        g_GpuEnabled = 1;  // what loading the E-mote runtime does
        ASSERT_EQ(InitDirect3D(), 0);
        g_RedrawRequested = 0;
    }
    // Releases the device and clears every hook before freeing layers and windows. The window's
    // pointer to W0 is dropped before the windows are freed. After the base teardown, no layer may
    // still be alive.
    void TearDown() override {
        ReleaseDirect3D();
        g_D3D.capsChecked = false;
        g_GpuEnabled = 0;
        SetCompositorHooks({});
        SetLayerCommandHooks({});
        SetWindowProcedureHooks({});
        ResetCgOperations();
        g_ScreenWindows[0]->layerSet = nullptr;
        FreeScreenWindows();
        InitInterpreter();
        ScriptStateTest::TearDown();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        ClearHeadlessMessageBoxRequests();
        g_RedrawRequested = 0;
    }
    // Appends a one-frame wait so the task yields after the last line, then loads the game and
    // runs the task passes. A load failure prints the last error code.
    void Run(const std::string& body) {
        game.Assemble(".script main.txt\n*SYSTEM_START\n" + body + "  wait frames=1\n");
        ASSERT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
        RunTaskPasses();
    }
    // Creates a leaf under W0 with the given priority and fills a w x h block from fn, row-major
    // at y * w + x. The block is then moved into the layer with ReplaceCgPixels.
    static CgLayer* MakePicture(const std::string& name, int w, int h, int64_t priority, uint32_t (*fn)(int, int)) {
        ObjectNode* node = CreateChildNode(g_LayerTree.root, "W0/" + name, false, priority);
        CgLayer* l = CreateCgLayer(node);
        PixelBlock block = AllocPictureBlock(w, h);
        auto* p = reinterpret_cast<uint32_t*>(block.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p[y * w + x] = fn(x, y);
        ReplaceCgPixels(l, std::move(block), w, h);
        return l;
    }
    // Reads the layer's own buffer, computing the row offset as size_t.
    static uint32_t At(const CgLayer* l, int x, int y) { return l->pixels()[size_t(y) * l->width + x]; }

    script_test::TempGame game;
};

// The capture layer is the whole 80 x 60 screen and starts all zero. After gpudraw, the 20 x 10
// picture placed at (5, 7) must appear there unchanged, with zero everywhere else.
TEST_F(RendererScriptTest, TextureLayerIsDrawnIntoTheCaptureLayerOnRequest) {
    MakePicture("pic", 20, 10, 1, Pixel);
    CgLayer* cap = MakePicture("cap", kW, kH, 2, [](int, int) { return 0u; });
    Run("  lay name=\"pic\", texture=1, x=5, y=7\n"
        "  lay name=\"cap\", capture=1, visible=0\n"
        "  lay name=\"pic\", gpudraw=1\n");
    EXPECT_EQ(NodeLayer(FindCgNode("W0/pic", false))->drawKind(), kDrawTexture);
    EXPECT_EQ(g_GpuCaptureLayer, cap);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Bounds come from x=5, y=7 and the 20 x 10 size. For example, the corner (24, 16)
            // must hold Pixel(19, 9).
            const bool inside = x >= 5 && x < 25 && y >= 7 && y < 17;
            ASSERT_EQ(At(cap, x, y), inside ? Pixel(x - 5, y - 7) : 0u) << x << "," << y;
        }
    // The whole path through the renderer raises no message box.
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
}

TEST_F(RendererScriptTest, OperationCommandPastesAndCaptures) {
    MakePicture("src", 30, 20, 1, Pixel);
    MakePicture("sprite", 30, 20, 2, [](int, int) { return 0xFF0000FFu; });
    // src is hidden, so the source picture can reach the capture only through its pasted copy in
    // the sprite.
    Run("  lay name=\"src\", visible=0\n"
        "  lay name=\"sprite\", texture=1, x=4, y=3\n"
        "  layop src=\"src\", out=\"sprite\", paste=1\n"
        "  layop src=\"sprite\", out=\"shot\", capture=1\n");
    // The capture operation creates the output layer shot itself, sized to the 80 x 60 screen.
    CgLayer* shot = NodeLayer(FindCgNode("W0/shot", false));
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->width, kW);
    ASSERT_EQ(shot->height, kH);
    // The sprite's tiles now hold the source picture, drawn at the sprite's place.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The 30 x 20 sprite at (4, 3) covers x 4..33 and y 3..22. Its solid blue no longer
            // shows anywhere.
            const bool inside = x >= 4 && x < 34 && y >= 3 && y < 23;
            ASSERT_EQ(At(shot, x, y), inside ? Pixel(x - 4, y - 3) : 0u) << x << "," << y;
        }
    // The operation command leaves a redraw requested.
    EXPECT_EQ(g_RedrawRequested, 1);
}

}  // namespace
