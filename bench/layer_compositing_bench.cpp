// Layer-to-layer compositing at 1920 x 1080 against the compositor's own row kernel for the same
// mode, run over the same rows in the same run (the operation adds the clipping, the layer records
// and the alias check around those rows; goal: within 1.2 times the bare kernel loop). The whole
// 32-bit comparisons, which have no compositor kernel, are measured against a row copy of the same
// bytes. Kernels are the start-up choice for this processor (SelectPixelKernels). At the end the
// ratios are printed (1.00: as fast as the bare kernel loop).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/core_bench_ratio.h"
#include "core/base/object_tree.h"
#include "core/base/picture_block.h"
#include "layers/cg_layer.h"
#include "layers/effects/layer_compositing.h"
#include "layers/layer_tree.h"
#include "render/pixel_kernels.h"

namespace {

// Each pixel is 4 bytes, so one row is 1920 * 4 = 7680 bytes and a whole layer is 7680 * 1080 =
// 8,294,400 bytes.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr size_t kRowBytes = size_t(kWidth) * 4;

// Four full-frame layers, built once and shared by every benchmark; the bare kernel loop writes
// into peerDest, so it never touches the destination that the compositor operation writes.
struct Scene {
    ObjectNode* source = nullptr;
    ObjectNode* second = nullptr;
    ObjectNode* dest = nullptr;
    ObjectNode* peerDest = nullptr;  // the bare kernel loop's own destination
};

// Attaches a CG layer under the layer root and fills it with random colour bytes; with translucent
// set, alpha is drawn from 1..254, so no pixel is fully transparent or fully opaque.
ObjectNode* MakeLayer(const char* name, std::mt19937& rng, bool translucent) {
    ObjectNode* node = CreateChildNode(g_LayerTree.root, std::string("W0/") + name, false, 1);
    CgLayer* l = CreateCgLayer(node);
    PixelBlock block = AllocPictureBlock(kWidth, kHeight);
    uint8_t* p = block.get();
    std::uniform_int_distribution<int> byte(0, 255), alpha(1, 254);
    // Steps one pixel (4 bytes) at a time: bytes 0..2 get random colour and byte 3 gets the alpha.
    for (size_t i = 0; i < size_t(kWidth) * kHeight * 4; i += 4) {
        for (int c = 0; c < 3; ++c) p[i + c] = static_cast<uint8_t>(byte(rng));
        p[i + 3] = static_cast<uint8_t>(translucent ? alpha(rng) : 255);
    }
    // The block is moved, so the layer takes ownership of the pixel memory.
    ReplaceCgPixels(l, std::move(block), kWidth, kHeight);
    return node;
}

Scene& TheScene() {
    // Built on the first call only; the object trees and root layers must exist before MakeLayer
    // can hang nodes under the layer root, and the fixed seed gives the same pixels in every run.
    static Scene s = [] {
        CreateObjectTrees();
        CreateRootLayers(kWidth, kHeight);
        std::mt19937 rng(7);
        Scene q;
        q.source = MakeLayer("source", rng, true);
        q.second = MakeLayer("second", rng, true);
        q.dest = MakeLayer("dest", rng, true);
        q.peerDest = MakeLayer("peer", rng, true);
        return q;
    }();
    return s;
}

CgLayer* L(ObjectNode* n) { return NodeLayer(n); }

// One compared case: the opacities Prepare sets on the layers, the compositor call under test, and
// the bare row kernel that stands for it.
struct Mode {
    std::string name;
    int16_t sourceOpacity, destOpacity;
    std::function<void(Scene&)> ours;
    // One row of the bare kernel: destination, source, second layer, bytes.
    std::function<void(uint8_t*, const uint8_t*, const uint8_t*, size_t)> row;
};

// The same partial value is used twice: as the source layer's opacity for the operation and as the
// scale argument of the matching kernel, so both paths blend with the same weight.
constexpr int16_t kPartial = 100;

std::vector<Mode> Modes() {
    // Each lambda keeps this pointer and reads the table only when called; main runs
    // SelectPixelKernels before Modes, so the chosen kernels are already in place.
    const PixelKernelTable* k = &g_PixelKernels;
    return {
        {"composite", 256, 256, [](Scene& s) { CompositeCg(s.source, s.dest, 0, 0); },
         [k](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n) { k->RowAlphaOver(d, a, n); }},
        {"composite-opacity", kPartial, 256, [](Scene& s) { CompositeCg(s.source, s.dest, 0, 0); },
         [k](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n) { k->RowAlphaOverScaled(d, a, kPartial, n); }},
        {"composite-both", 256, 200, [](Scene& s) { CompositeCgTwoOpacities(s.source, s.dest, 0, 0); },
         [k](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n) { k->RowAlphaOverBoth(d, a, 200, n); }},
        {"composite-both-opacity", kPartial, 200, [](Scene& s) { CompositeCgTwoOpacities(s.source, s.dest, 0, 0); },
         [k](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n) {
             // 200 matches this mode's destination opacity and kPartial its source opacity, the
             // values Prepare puts on the layers for the operation.
             k->RowAlphaOverBothScaled(d, a, 200, kPartial, n);
         }},
        {"crossfade", 256, 256, [](Scene& s) { CrossfadeCgLayers(s.source, s.second, s.dest, 0, 0, 0, 0, 99); },
         [k](uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n) { k->RowCrossfade(d, a, b, 100, n); }},
        {"difference", 256, 256, [](Scene& s) { DiffCg(s.source, s.dest, 0, 0); },
         [k](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n) { k->RowCopy(d, a, n); }},
        {"keep-equal", 256, 256, [](Scene& s) { KeepEqualPixels(s.source, s.dest, 0, 0); },
         [k](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n) { k->RowCopy(d, a, n); }},
    };
}

// Only the operation reads these layer opacities; the kernel path gets the same numbers as
// arguments captured in Mode::row.
void Prepare(Scene& s, const Mode& m) {
    L(s.source)->opacity = m.sourceOpacity;
    L(s.dest)->opacity = m.destOpacity;
}

// The operation composites into dest in place, so each iteration blends onto the previous result;
// bytes processed count one full frame per iteration, exactly as RunKernel does, so the two
// throughputs compare directly.
void RunOurs(benchmark::State& state, const Mode& m) {
    Scene& s = TheScene();
    Prepare(s, m);
    for (auto _ : state) {
        m.ours(s);
        benchmark::DoNotOptimize(L(s.dest)->pixelBytes());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRowBytes) * kHeight);
}

// The layers' pixel pointers are fetched once, outside the timed loop; row r starts at r * 7680
// bytes in all three buffers, and the second layer is passed even to kernels that ignore it.
void RunKernel(benchmark::State& state, const Mode& m) {
    Scene& s = TheScene();
    uint8_t* d = L(s.peerDest)->pixelBytes();
    const uint8_t* a = L(s.source)->pixelBytes();
    const uint8_t* b = L(s.second)->pixelBytes();
    for (auto _ : state) {
        for (int row = 0; row < kHeight; ++row) m.row(d + row * kRowBytes, a + row * kRowBytes, b + row * kRowBytes, kRowBytes);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRowBytes) * kHeight);
}

}  // namespace

int main(int argc, char** argv) {
    // Must run before Modes and before any benchmark, since both the compositor and the captured
    // table use the kernels it selects.
    const int tier = SelectPixelKernels(true, true);
    std::printf("pixel kernels: tier %d, %s\n", tier, KernelIsaName(BestHostIsa()));
    const std::vector<Mode> modes = Modes();
    for (const Mode& m : modes) {
        // The lambdas capture m by reference into modes, which lives until main returns, so the
        // references stay valid through RunSpecifiedBenchmarks; the registered names are the ones
        // PrintRatio looks up below.
        benchmark::RegisterBenchmark((m.name + "/operation").c_str(), [&m](benchmark::State& s) { RunOurs(s, m); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((m.name + "/kernel").c_str(), [&m](benchmark::State& s) { RunKernel(s, m); })
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints operation time over bare kernel time for each mode; the goal stated above is at most
    // 1.2.
    for (const Mode& m : modes) reporter.PrintRatio(m.name + " operation / kernel", m.name + "/operation", m.name + "/kernel");
    benchmark::Shutdown();
    // Runs last, after all benchmarks are done with the scene's nodes that live in these trees.
    DestroyObjectTrees();
    return 0;
}
