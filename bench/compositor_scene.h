// The benchmark scene of the compositor and the renderer: a 1920 x 1080 window layer set with an
// opaque background, ten 256 x 256 sprites with alpha, a 1600 x 240 text layer with alpha (mostly
// transparent) and a full-size layer revealed through a rule mask (position 128, vagueness 64).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/base/object_tree.h"
#include "core/base/picture_block.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/blend_kernels.h"
#include "render/compositor.h"
#include "render/dirty_rect.h"
#include "render/pixel_kernels.h"

namespace bench_scene {

constexpr int kW = 1920, kH = 1080;

inline uint32_t Noise(uint32_t seed, int x, int y) {
    uint32_t h = seed * 0x9E3779B9u ^ uint32_t(x) * 0x85EBCA6Bu ^ uint32_t(y) * 0xC2B2AE35u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

// A picture layer under W0; prepare (when given) finishes it, e.g. as a texture layer.
using Prepare = std::function<void(CgLayer*)>;
template <class Fn>
CgLayer* AddPicture(const std::string& name, int64_t x, int64_t y, int w, int h, int64_t priority, Fn&& fn,
                    const Prepare& prepare = nullptr) {
    ObjectNode* node = CreateChildNode(g_LayerTree.root, "W0/" + name, false, priority);
    CgLayer* l = CreateCgLayer(node);
    PixelBlock block = AllocPictureBlock(w, h);
    auto* p = reinterpret_cast<uint32_t*>(block.get());
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) p[j * w + i] = fn(i, j);
    ReplaceCgPixels(l, std::move(block), w, h);
    SetCgX(l, x);
    SetCgY(l, y);
    if (prepare) prepare(l);
    return l;
}

// The scene's layers. prepare is applied to each picture after its flags are set.
inline void BuildLayers(const Prepare& prepare = nullptr) {
    AddPicture("bg", 0, 0, kW, kH, 1, [](int x, int y) { return 0xFF000000u | (Noise(1, x, y) & 0xFFFFFF); }, prepare);
    for (int i = 0; i < 10; ++i)
        AddPicture("sprite" + std::to_string(i), 80 + 170 * i, 100 + 60 * i, 256, 256, 10 + i,
                   [i](int x, int y) { return Noise(10 + i, x, y); },
                   [&](CgLayer* s) {
                       s->hasAlpha = 1;
                       if (prepare) prepare(s);
                   });
    // Glyph-like runs: opaque ink in short strokes, transparent elsewhere.
    AddPicture("text", 160, 800, 1600, 240, 30, [](int x, int y) { return ((x / 3 + y / 5) % 7 == 0) ? 0xFFFFFFFFu : 0x00808080u; },
               [&](CgLayer* t) {
                   t->hasAlpha = 1;
                   if (prepare) prepare(t);
               });
    AddPicture("mask", 0, 0, kW, kH, 40, [](int x, int y) { return 0xFF000000u | uint32_t((x + y) & 255); },
               [&](CgLayer* m) {
                   m->visible = 0;
                   if (prepare) prepare(m);
               });
    AddPicture("next", 0, 0, kW, kH, 50, [](int x, int y) { return Noise(60, x, y) | 0xFF000000u; },
               [&](CgLayer* r) {
                   SetCgRuleMaskName(r, "mask");
                   r->rulePosition = 128;
                   r->ruleVagueness = 64;
                   if (prepare) prepare(r);
               });
}

// The scene composed whole on the processor into W0's canvas, once per Frame.
struct CompositorScene {
    ObjectNode* w0 = nullptr;
    CgLayer* set = nullptr;

    CompositorScene() {
        SelectPixelKernels(true, true);
        BuildBlendTables();
        CreateObjectTrees();
        CreateRootLayers(kW, kH);
        CompositorHooks hooks;
        hooks.windowLayerSet = [](int i) { return i == 0 ? FindCgNode("W0", true) : nullptr; };
        SetCompositorHooks(hooks);
        w0 = FindCgNode("W0", true);
        set = NodeLayer(w0);
        BuildLayers();
    }
    ~CompositorScene() {
        SetCompositorHooks({});
        DestroyObjectTrees();
    }
    CompositorScene(const CompositorScene&) = delete;
    CompositorScene& operator=(const CompositorScene&) = delete;

    void Frame() {
        MarkWholeCanvas(set);
        set->dirty.changed = 1;
        ComposeWindowView view;
        view.shown = true;
        view.layerSet = w0;
        view.hasScreenPicture = true;
        ComposeWindowFrameView(view);
        ResetDirtyRects(g_LayerTree.root->firstChild);
    }
};

}  // namespace bench_scene
