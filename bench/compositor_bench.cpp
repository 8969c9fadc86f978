// The software compositor and the presentation scalers, as ratios measured in the same run.
//
// Frame: a 1920 x 1080 window layer set with an opaque background, ten 256 x 256 sprites with
// alpha, a 1600 x 240 text layer with alpha (mostly transparent) and a full-size layer in a rule
// transition (position 128, vagueness 64), composed whole per iteration, with the rows on the
// calling thread (one worker) and on four workers. The goal is a frame within 2 ms on four workers;
// the frame is also compared with memcpy of the window's bytes.
//
// Scalers: the presentation scalers from 1280 x 720 to 1920 x 1080 (four workers) against memcpy of
// the destination's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/object_tree.h"
#include "core/base/picture_block.h"
#include "core/system/engine_state.h"
#include "core/threads/worker_pool.h"
#include "compositor_scene.h"
#include "core_bench_ratio.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/blend_kernels.h"
#include "render/compositor.h"
#include "render/dirty_rect.h"
#include "render/pixel_kernels.h"
#include "render/scalers.h"

namespace {

using bench_scene::kH;
using bench_scene::kW;
using bench_scene::Noise;

void BM_ComposeFrame(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    bench_scene::CompositorScene scene;
    StartWorkerThreads(workers);
    for (auto _ : state) {
        scene.Frame();
        benchmark::DoNotOptimize(scene.set->pixels()[0]);
    }
    StopWorkerThreads();
}
BENCHMARK(BM_ComposeFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemcpyFrame(benchmark::State& state) {
    PixelBlock a = AllocPictureBlock(kW, kH), b = AllocPictureBlock(kW, kH);
    for (auto _ : state) {
        std::memcpy(b.get(), a.get(), size_t(kW) * kH * 4);
        benchmark::DoNotOptimize(b.get()[0]);
    }
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int kSrcW = 1280, kSrcH = 720;

struct ScalePictures {
    PixelBlock src = AllocPictureBlock(kSrcW, kSrcH);
    PixelBlock dst = AllocPictureBlock(kW, kH);
    ScalePictures() {
        auto* p = reinterpret_cast<uint32_t*>(src.get());
        for (int y = 0; y < kSrcH; ++y)
            for (int x = 0; x < kSrcW; ++x) p[y * kSrcW + x] = Noise(70, x, y);
    }
};

template <int kKind>
void BM_PresentScale(benchmark::State& state) {
    SelectPixelKernels(true, true);
    ScalePictures pics;
    StartWorkerThreads(4);
    for (auto _ : state) {
        switch (kKind) {
        case 0: ScaleNearest(pics.dst.get(), pics.src.get(), 0, 0, kSrcW - 1, kSrcH - 1, kSrcW, kSrcH, kW, kH); break;
        case 1:
            ScaleBilinearMmx(pics.dst.get(), pics.src.get(), 0, 0, (kSrcW - 1) * 100, (kSrcH - 1) * 100, kSrcW, kSrcH,
                             kW * 100, kH * 100);
            break;
        case 2:
            ScaleBilinearForPresent(pics.dst.get(), pics.src.get(), 0, 0, (kSrcW - 1) * 100, (kSrcH - 1) * 100, kSrcW,
                                    kSrcH, kW * 100, kH * 100);
            break;
        default:
            ScaleBilinear(pics.dst.get(), pics.src.get(), 0, 0, (kSrcW - 1) * 100, (kSrcH - 1) * 100, kSrcW, kSrcH,
                          kW * 100, kH * 100);
            break;
        }
        benchmark::DoNotOptimize(pics.dst.get()[0]);
    }
    StopWorkerThreads();
}
BENCHMARK(BM_PresentScale<0>)->Name("BM_ScaleNearest")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PresentScale<1>)->Name("BM_ScaleBilinearMmx")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PresentScale<2>)->Name("BM_ScaleBilinearForPresent")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PresentScale<3>)->Name("BM_ScaleBilinearOneThread")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("frame, 4 workers / 1 worker", "BM_ComposeFrame/4/real_time", "BM_ComposeFrame/1/real_time");
    reporter.PrintRatio("frame, 1 worker / memcpy 1920x1080", "BM_ComposeFrame/1/real_time", "BM_MemcpyFrame/real_time");
    reporter.PrintRatio("frame, 4 workers / memcpy 1920x1080", "BM_ComposeFrame/4/real_time", "BM_MemcpyFrame/real_time");
    reporter.PrintRatio("nearest 1280x720->1920x1080 / memcpy", "BM_ScaleNearest/real_time", "BM_MemcpyFrame/real_time");
    reporter.PrintRatio("bilinear (vector) / memcpy", "BM_ScaleBilinearMmx/real_time", "BM_MemcpyFrame/real_time");
    reporter.PrintRatio("bilinear (present) / memcpy", "BM_ScaleBilinearForPresent/real_time",
                        "BM_MemcpyFrame/real_time");
    reporter.PrintRatio("bilinear (one thread) / memcpy", "BM_ScaleBilinearOneThread/real_time",
                        "BM_MemcpyFrame/real_time");
    benchmark::Shutdown();
    return 0;
}
