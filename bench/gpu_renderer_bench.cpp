// The Direct3D renderer on the software render device against the processor compositor, as ratios
// measured in the same run.
//
// Scene (the compositor benchmark's): a 1920 x 1080 window with an opaque background, ten 256 x 256
// sprites with alpha, a 1600 x 240 text layer with alpha (mostly transparent) and a full-size layer
// revealed through a rule mask (position 128, vagueness 64). The processor composes it whole into
// the window's canvas (one and four workers); the renderer draws the same layers as texture layers
// (tiles of at most 512 x 256) and reads the frame back into a capture layer, in as many row bands
// as the processor has workers. The goal is a GPU frame within 2 times of the processor's on the
// same number of workers. A second GPU case draws the same scene with every layer scaled by 1.5 and
// turned by 10 degrees (bilinear sampling everywhere), against the same processor frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/base/object_tree.h"
#include "core/base/picture_block.h"
#include "core/system/settings.h"
#include "core/threads/worker_pool.h"
#include "core/windows/screen_window.h"
#include "core_bench_ratio.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/blend_kernels.h"
#include "render/compositor.h"
#include "render/dirty_rect.h"
#include "render/gpu/gpu_renderer.h"
#include "render/pixel_kernels.h"
#include "render/render_state.h"

namespace {

constexpr int kW = 1920, kH = 1080;

uint32_t Noise(uint32_t seed, int x, int y) {
    uint32_t h = seed * 0x9E3779B9u ^ uint32_t(x) * 0x85EBCA6Bu ^ uint32_t(y) * 0xC2B2AE35u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

template <class Fn>
CgLayer* AddPicture(const std::string& name, int64_t x, int64_t y, int w, int h, int64_t priority, bool texture,
                    Fn&& fn) {
    ObjectNode* node = CreateChildNode(g_LayerTree.root, "W0/" + name, false, priority);
    CgLayer* l = CreateCgLayer(node);
    PixelBlock block = AllocPictureBlock(w, h);
    auto* p = reinterpret_cast<uint32_t*>(block.get());
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) p[j * w + i] = fn(i, j);
    ReplaceCgPixels(l, std::move(block), w, h);
    SetCgX(l, x);
    SetCgY(l, y);
    if (texture) {
        l->texture.drawKind = kDrawTexture;
        UploadLayerTexture(l, 0, 512, 256);
    }
    return l;
}

// The compositor benchmark's layers; as texture layers for the renderer.
void BuildLayers(bool texture) {
    AddPicture("bg", 0, 0, kW, kH, 1, texture, [](int x, int y) { return 0xFF000000u | (Noise(1, x, y) & 0xFFFFFF); });
    for (int i = 0; i < 10; ++i) {
        CgLayer* s = AddPicture("sprite" + std::to_string(i), 80 + 170 * i, 100 + 60 * i, 256, 256, 10 + i, texture,
                                [i](int x, int y) { return Noise(10 + i, x, y); });
        s->hasAlpha = 1;
    }
    CgLayer* text = AddPicture("text", 160, 800, 1600, 240, 30, texture,
                               [](int x, int y) { return ((x / 3 + y / 5) % 7 == 0) ? 0xFFFFFFFFu : 0x00808080u; });
    text->hasAlpha = 1;
    AddPicture("mask", 0, 0, kW, kH, 40, texture, [](int x, int y) { return 0xFF000000u | uint32_t((x + y) & 255); })
        ->visible = 0;
    CgLayer* rule = AddPicture("next", 0, 0, kW, kH, 50, texture,
                               [](int x, int y) { return Noise(60, x, y) | 0xFF000000u; });
    SetCgRuleMaskName(rule, "mask");
    rule->rulePosition = 128;
    rule->ruleVagueness = 64;
}

struct CpuScene {
    ObjectNode* w0 = nullptr;
    CgLayer* set = nullptr;
    CpuScene() {
        SelectPixelKernels(true, true);
        BuildBlendTables();
        CreateObjectTrees();
        CreateRootLayers(kW, kH);
        CompositorHooks hooks;
        hooks.windowLayerSet = [](int i) { return i == 0 ? FindCgNode("W0", true) : nullptr; };
        SetCompositorHooks(hooks);
        w0 = FindCgNode("W0", true);
        set = NodeLayer(w0);
        BuildLayers(false);
    }
    ~CpuScene() {
        SetCompositorHooks({});
        DestroyObjectTrees();
    }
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

struct GpuScene {
    CgLayer* capture = nullptr;
    explicit GpuScene(bool transformed) {
        CreateScreenWindows();
        g_ScreenWindows[0]->logicalWidth = kW;
        g_ScreenWindows[0]->logicalHeight = kH;
        CreateObjectTrees();
        CreateRootLayers(kW, kH);
        g_ScreenWindows[0]->layerSet = FindCgNode("W0", true);
        g_EngineSettings = EngineSettings{};
        g_GpuEnabled = 1;
        InitDirect3D();
        BuildLayers(true);
        if (transformed) {
            for (ObjectNode* n = g_ScreenWindows[0]->layerSet->firstChild; n; n = n->nextSibling) {
                CgLayer* l = NodeLayer(n);
                l->scaleX = l->scaleY = 15000;
                l->roll = 1000;
                l->originX = kW * 50;
                l->originY = kH * 50;
            }
        }
        capture = AddPicture("capture", 0, 0, kW, kH, 1000, false, [](int, int) { return 0u; });
        capture->visible = 0;
        g_GpuCaptureLayer = capture;
    }
    ~GpuScene() {
        ReleaseDirect3D();
        g_D3D.capsChecked = false;
        g_GpuEnabled = 0;
        g_ScreenWindows[0]->layerSet = nullptr;
        DestroyObjectTrees();
        FreeScreenWindows();
    }
};

void BM_ProcessorFrame(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    CpuScene scene;
    StartWorkerThreads(workers);
    for (auto _ : state) {
        scene.Frame();
        benchmark::DoNotOptimize(scene.set->pixels()[0]);
    }
    StopWorkerThreads();
}
BENCHMARK(BM_ProcessorFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoftwareDeviceFrame(benchmark::State& state) {
    GpuScene scene(state.range(0) != 0);
    g_D3D.device->SetBandCount(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        RenderFrameGpu();
        benchmark::DoNotOptimize(scene.capture->pixels()[0]);
    }
}
BENCHMARK(BM_SoftwareDeviceFrame)
    ->Args({0, 1})
    ->Args({0, 4})
    ->Args({1, 1})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("device frame / processor frame, 1 worker", "BM_SoftwareDeviceFrame/0/1/real_time",
                        "BM_ProcessorFrame/1/real_time");
    reporter.PrintRatio("device frame / processor frame, 4 workers", "BM_SoftwareDeviceFrame/0/4/real_time",
                        "BM_ProcessorFrame/4/real_time");
    reporter.PrintRatio("scaled+turned device / processor, 1 worker", "BM_SoftwareDeviceFrame/1/1/real_time",
                        "BM_ProcessorFrame/1/real_time");
    reporter.PrintRatio("scaled+turned device / processor, 4 workers", "BM_SoftwareDeviceFrame/1/4/real_time",
                        "BM_ProcessorFrame/4/real_time");
    benchmark::Shutdown();
    return 0;
}
