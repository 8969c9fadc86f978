// Shared set-up of the display-mode, window-command and mouse-command tests: headless windows on
// one 1920 x 1080 monitor, the object trees with the layer root "W0" of the main window's logical
// size, the main window (640 x 480) created and showing "W0", and a pump that hands the events the
// desktop sends back to the window procedure.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/system/settings.h"
#include "core/threads/engine_locks.h"
#include "core/windows/cursor_state.h"
#include "core/windows/display_modes.h"
#include "core/windows/input.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_layers.h"
#include "core/windows/window_procedure.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "platform/backend.h"
#include "platform/dialogs/message_box.h"
#include "platform/input/input_source.h"
#include "platform/window/window_headless.h"

class WindowFixture : public ::testing::Test {
protected:
    // Logical picture size shared by the root layers, the main window, the client and present
    // sizes and the present buffer, so all of them start equal.
    static constexpr int kLogicalWidth = 640, kLogicalHeight = 480;

    void SetUp() override {
        // Headless mode goes on before any reset or init, so each later step works on the headless
        // backend's records.
        ForceHeadless(true);
        ResetHeadlessWindows();
        ResetHeadlessInput();
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
        ResetErrorReporting();
        InitLocks();
        // A fatal assertion in SetUp makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(InitWindowSystem());
        ResetInputState();
        ResetCursorState();
        ResetWindowProcedureState();
        ResetQuitMessage();
        ClearWindowDragArea();
        SetWindowMenuHooks({});
        // These globals outlive a test, so each one is set back here: not resizable, framed, no
        // quit pending, default settings.
        g_QuitFlag = 0;
        g_EngineSettings = EngineSettings{};
        g_WindowResizable = 0;
        g_WindowFramed = 1;
        // Order kept: object trees first, then the root layers of the logical size inside them,
        // then the screen window slots that Main() reads.
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(kLogicalWidth, kLogicalHeight), 0);
        ASSERT_EQ(CreateScreenWindows(), 0);
        ScreenWindow* main = Main();
        main->logicalWidth = kLogicalWidth;
        main->logicalHeight = kLogicalHeight;
        InitScreenWindow(main, "main");
        // One monitor that fills the whole 1920 x 1080 desktop at 32 bits per pixel.
        g_Display.desktopWidth = g_Display.monitorWidth = 1920;
        g_Display.desktopHeight = g_Display.monitorHeight = 1080;
        g_Display.desktopBitsPerPixel = g_Display.fullScreenBitsPerPixel = 32;
        g_Display.scalingMode = 1;
        // Client and present sizes equal the logical size, so the picture starts at a scale of one
        // in a 640 x 480 client.
        g_Display.clientWidth = g_Display.presentWidth = kLogicalWidth;
        g_Display.clientHeight = g_Display.presentHeight = kLogicalHeight;
        ASSERT_EQ(ReallocPresentBuffer(kLogicalWidth, kLogicalHeight), 0);
        g_WindowCreated[0] = 1;
        ASSERT_EQ(CreateGameWindow(main, "main"), 1);
        // Layer set 0, the main window's, shows the tree under "W0".
        SetWindowLayerSet(0, FindCgNode("W0", true));
        // Creation events are handled first, and the error reset after them leaves only the
        // reports made by the test's own steps.
        Pump();
        ResetErrorReporting();
    }
    void TearDown() override {
        SetWindowMenuHooks({});
        ClearWindowDragArea();
        FreeScreenWindows();
        DestroyObjectTrees();
        ShutdownWindowSystem();
        ResetInputState();
        ResetCursorState();
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
        ResetErrorReporting();
        // Tests may make the headless desktop refuse full screen, so that is undone here as well.
        SetHeadlessFullScreenRefused(false);
        g_EngineSettings = EngineSettings{};
        g_QuitFlag = 0;
        ResetQuitMessage();
        ForceHeadless(false);
    }

    static ScreenWindow* Main() { return g_ScreenWindows[0]; }
    // Returns a copy of the headless record, so later changes to the window do not show in it. The
    // index is not range-checked and must name a created window.
    static HeadlessWindowRecord Platform(int index) {
        return *HeadlessWindow(g_ScreenWindows[static_cast<size_t>(index)]->windowHandle);
    }

    // What the desktop sent back, handled as the message loop would.
    static void Pump() {
        WindowEvent e;
        while (PollWindowEvent(&e)) HandleWindowMessage(e);
    }

    // Codes come in the order GetErrorReports lists the reports.
    static std::vector<ErrorCode> Codes() {
        std::vector<ErrorCode> codes;
        for (const ErrorReport& r : GetErrorReports()) codes.push_back(r.code);
        return codes;
    }

    // rfind(prefix, 0) == 0 is a starts-with test, so an empty prefix counts every recorded call.
    static int CountCalls(const std::string& prefix) {
        int n = 0;
        for (const std::string& c : HeadlessWindowCalls())
            if (c.rfind(prefix, 0) == 0) ++n;
        return n;
    }

    // A picture layer at the full path with pixels from fn(x, y).
    template <class Fn>
    static ObjectNode* Picture(const std::string& path, int64_t x, int64_t y, int w, int h, Fn fn) {
        // The node is made under the layer tree's root at the given path.
        ObjectNode* node = CreateChildNode(g_LayerTree.root, path, false, 10);
        EXPECT_NE(node, nullptr);
        CgLayer* l = CreateCgLayer(node);
        PixelBlock block = AllocPictureBlock(w, h);
        // Pixels are 32-bit values stored row by row with a stride of w, so with w = 4 the pixel
        // (1, 2) sits at index 9.
        auto* p = reinterpret_cast<uint32_t*>(block.get());
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx) p[yy * w + xx] = fn(xx, yy);
        // The block is moved into the layer, so the layer owns the pixels from here on.
        ReplaceCgPixels(l, std::move(block), w, h);
        SetCgX(l, x);
        SetCgY(l, y);
        return node;
    }
};
