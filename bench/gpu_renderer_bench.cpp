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
#include "compositor_scene.h"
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

using bench_scene::AddPicture;
using bench_scene::kH;
using bench_scene::kW;

// The scene's pictures as texture layers, in tiles of at most 512 x 256.
void AsTexture(CgLayer* l) {
    l->texture.drawKind = kDrawTexture;
    UploadLayerTexture(l, 0, 512, 256);
}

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
        bench_scene::BuildLayers(AsTexture);
        if (transformed) {
            for (ObjectNode* n = g_ScreenWindows[0]->layerSet->firstChild; n; n = n->nextSibling) {
                CgLayer* l = NodeLayer(n);
                l->scaleX = l->scaleY = 15000;
                l->roll = 1000;
                l->originX = kW * 50;
                l->originY = kH * 50;
            }
        }
        capture = AddPicture("capture", 0, 0, kW, kH, 1000, [](int, int) { return 0u; });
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
    bench_scene::CompositorScene scene;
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
