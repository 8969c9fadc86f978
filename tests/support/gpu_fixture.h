// A renderer on the software render device over window 0 with the layer set "W0": texture layers
// with pictures from a formula, a capture layer, and GPU frames read back into it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/base/object_tree.h"
#include "core/base/picture_block.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/system/settings.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "platform/dialogs/message_box.h"
#include "platform/render_device/render_device.h"
#include "render/gpu/gpu_renderer.h"
#include "render/render_state.h"

namespace gputest {

using PixelFn = std::function<uint32_t(int x, int y)>;

inline int Ch(uint32_t p, int c) { return (p >> (8 * c)) & 255; }

// Opaque and different at every position of a picture up to 4096 x 4096.
inline uint32_t Unique(int x, int y) {
    return 0xFF000000u | uint32_t(x & 0xFFF) << 12 | uint32_t(y & 0xFFF);
}

class GpuFixture : public ::testing::Test {
protected:
    virtual int Width() const { return 96; }
    virtual int Height() const { return 64; }

    void SetUp() override {
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        g_QuitFlag.store(0);
        SetRenderDeviceFaults(faults);
        g_EngineSettings = EngineSettings{};
        g_TextureFormat = D3DFMT_A8R8G8B8;
        ASSERT_EQ(CreateScreenWindows(), 0);
        g_ScreenWindows[0]->logicalWidth = Width();
        g_ScreenWindows[0]->logicalHeight = Height();
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(Width(), Height()), 0);
        w0 = FindCgNode("W0", true);
        g_ScreenWindows[0]->layerSet = w0;
        g_GpuEnabled = 1;
        if (startDevice) {
            ASSERT_EQ(InitDirect3D(), 0);
        }
    }
    void TearDown() override {
        ReleaseDirect3D();
        g_D3D.capsChecked = false;
        g_GpuEnabled = 0;
        g_DeviceResetRequest = 0;
        g_GpuOffscreen = 0;
        g_MaxTextureSize = {};
        g_ScreenWindows[0]->layerSet = nullptr;
        DestroyObjectTrees();
        FreeScreenWindows();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        SetRenderDeviceFaults({});
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        g_QuitFlag.store(0);
        g_RedrawRequested = 0;
    }

    static PixelBlock MakePixels(int w, int h, const PixelFn& fn) {
        PixelBlock block = AllocPictureBlock(w, h);
        auto* p = reinterpret_cast<uint32_t*>(block.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = fn(x, y);
        return block;
    }
    // A picture layer of W0 at (x, y); a texture layer with its tiles when texture is set.
    CgLayer* AddLayer(const std::string& name, int64_t x, int64_t y, int w, int h, const PixelFn& fn,
                      int64_t priority, bool texture = true) {
        ObjectNode* node = CreateChildNode(g_LayerTree.root, "W0/" + name, false, priority);
        CgLayer* l = CreateCgLayer(node);
        ReplaceCgPixels(l, MakePixels(w, h, fn), w, h);
        SetCgX(l, x);
        SetCgY(l, y);
        if (texture) {
            l->texture.drawKind = kDrawTexture;
            EXPECT_EQ(UploadLayerTexture(l, 0, 512, 256), 0);
        }
        return l;
    }
    // The capture layer: a processor layer of window 0's size that receives each frame.
    CgLayer* AddCapture(int w = 0, int h = 0) {
        CgLayer* c = AddLayer("capture", 0, 0, w ? w : Width(), h ? h : Height(), [](int, int) { return 0u; }, 1000,
                              false);
        c->visible = 0;
        g_GpuCaptureLayer = c;
        return c;
    }
    uint32_t Captured(int x, int y) const { return g_GpuCaptureLayer->pixels()[size_t(y) * g_GpuCaptureLayer->width + x]; }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> out;
        for (const auto& r : HeadlessMessageBoxRequests()) out.push_back(r.textSjis);
        return out;
    }

    RenderDeviceFaults faults;
    bool startDevice = true;
    ObjectNode* w0 = nullptr;
};

}  // namespace gputest
