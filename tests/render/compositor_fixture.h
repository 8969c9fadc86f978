// A layer tree with the window layer set "W0" for compositor and presentation tests: pictures with
// pixels from a formula, frames composed and reset as the frame loop does, and a model canvas that
// the tests compute independently of the compositor.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/base/picture_block.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "platform/dialogs/message_box.h"
#include "render/blend_kernels.h"
#include "render/compositor.h"
#include "render/dirty_rect.h"
#include "render/pixel_kernels.h"
#include "render/render_state.h"

namespace comptest {

using PixelFn = std::function<uint32_t(int x, int y)>;

// Bytes that vary with the position and a seed (no structure the kernels could hide behind).
inline uint32_t Noise(uint32_t seed, int x, int y) {
    uint32_t h = seed * 0x9E3779B9u ^ uint32_t(x) * 0x85EBCA6Bu ^ uint32_t(y) * 0xC2B2AE35u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

inline int Byte(uint32_t p, int c) { return (p >> (8 * c)) & 255; }

// Every byte: d + (((s - d) x t) >> 8), the plain variant below full opacity.
inline uint32_t Lerp(uint32_t d, uint32_t s, int t) {
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const int dv = Byte(d, c), sv = Byte(s, c);
        out |= uint32_t((dv + (((sv - dv) * t) >> 8)) & 255) << (8 * c);
    }
    return out;
}

inline uint64_t g_TestFrame = 1;

class CompositorTest : public ::testing::Test {
protected:
    static constexpr int kW = 64, kH = 48;
    static constexpr uint32_t kPoison = 0xDEADBEEFu;

    void SetUp() override {
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        g_QuitFlag.store(0);
        SelectPixelKernels(true, true);
        BuildBlendTables();
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(Width(), Height()), 0);
        CompositorHooks hooks;
        hooks.windowLayerSet = [](int i) { return i == 0 ? FindCgNode("W0", true) : nullptr; };
        hooks.frameNumber = [] { return g_TestFrame; };
        SetCompositorHooks(hooks);
        SetGroupCanvasComposer(ComposeGroupCanvas);
        g_TestFrame = 1;
        w0 = FindCgNode("W0", true);
        set = NodeLayer(w0);
    }
    void TearDown() override {
        SetCompositorHooks({});
        SetGroupCanvasComposer(nullptr);
        DestroyObjectTrees();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        g_QuitFlag.store(0);
        g_RedrawRequested = 0;
    }
    virtual int Width() const { return kW; }
    virtual int Height() const { return kH; }

    static PixelBlock MakePixels(int w, int h, const PixelFn& fn) {
        PixelBlock block = AllocPictureBlock(w, h);
        auto* p = reinterpret_cast<uint32_t*>(block.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p[y * w + x] = fn(x, y);
        return block;
    }

    // A picture layer at "W0/<name>" (or a full path containing "/").
    ObjectNode* Picture(const std::string& name, int64_t x, int64_t y, int w, int h, const PixelFn& fn,
                        int64_t priority) {
        const std::string path = name.find('/') == std::string::npos ? "W0/" + name : name;
        ObjectNode* node = CreateChildNode(g_LayerTree.root, path, false, priority);
        EXPECT_NE(node, nullptr);
        CgLayer* l = CreateCgLayer(node);
        ReplaceCgPixels(l, MakePixels(w, h, fn), w, h);
        SetCgX(l, x);
        SetCgY(l, y);
        MarkLayerDirty(node);
        return node;
    }
    ObjectNode* Group(const std::string& path, int64_t x, int64_t y, int w, int h, int64_t priority) {
        CgLayer* l = CreateGroupCanvas(path, w, h, priority);
        EXPECT_NE(l, nullptr);
        ObjectNode* node = FindCgNode(path, true);
        SetCgX(l, x);
        SetCgY(l, y);
        InvalidateCgUpTree(node);
        return node;
    }

    // One frame's composition of window 0, as the frame loop runs it; the frame's rectangles stay
    // until EndFrame.
    int Compose() {
        ComposeWindowView view;
        view.index = 0;
        view.shown = true;
        view.layerSet = w0;
        view.hasScreenPicture = true;
        view.presentPending = &presentPending;
        return ComposeWindowFrameView(view);
    }
    void EndFrame() {
        ResetDirtyRects(g_LayerTree.root->firstChild);
        ++g_TestFrame;
    }
    int Frame() {
        const int r = Compose();
        EndFrame();
        return r;
    }

    uint32_t* Canvas() const { return set->pixels(); }
    uint32_t At(int x, int y) const { return Canvas()[y * Width() + x]; }
    std::vector<uint32_t> CanvasCopy() const { return {Canvas(), Canvas() + Width() * Height()}; }
    void FillCanvas(uint32_t v) { std::fill(Canvas(), Canvas() + Width() * Height(), v); }
    // The whole layer set to compose again (what a repaint asks for).
    void WholeDirty() {
        MarkWholeCanvas(set);
        set->dirty.changed = 1;
    }

    ObjectNode* w0 = nullptr;
    CgLayer* set = nullptr;
    uint8_t presentPending = 0;
};

}  // namespace comptest
