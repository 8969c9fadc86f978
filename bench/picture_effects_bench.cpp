// Pixel filters, picture scaling and rotation on photographs-sized pictures, as ratios measured in
// the same run:
// - every filter at 1280 x 720 and 1920 x 1080, the blurs at radii 1, 16 and 256 (goal: radius 256
//   within 2 times radius 1: the box blurs keep running sums, the weighted blur prefix sums);
// - scaling 1280 x 720 to 1920 x 1080 and to 640 x 360 per method; the bilinear method on one worker
//   against pixman's bilinear scaled copy of the same picture (goal: no slower); the supersampling
//   method on 1 and 4 workers (goal: at least 3 times faster on 4);
// - rotation at 30 degrees with each rotator.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/picture_block.h"
#include "core/threads/worker_pool.h"
#include "core_bench_ratio.h"
#include "layers/effects/picture_rotation.h"
#include "layers/effects/picture_scaling.h"
#include "layers/effects/pixel_filters.h"
#include "render/scalers.h"

namespace {

uint32_t Noise(uint32_t seed, int x, int y) {
    // Seed, x and y are each multiplied by a constant and XORed together. The xor-shift and
    // multiply steps that follow spread the high bits into the low bits.
    uint32_t h = seed * 0x9E3779B9u ^ uint32_t(x) * 0x85EBCA6Bu ^ uint32_t(y) * 0xC2B2AE35u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

// A picture with smooth areas and noise, opaque, in a block with the spare row.
struct Picture {
    int w, h;
    PixelBlock block;
    // Alpha is 0xFF. Red ramps across x as x * 255 / w (x = 640 of 1280 gives 127), green ramps
    // down y the same way, and blue is the low 6 bits of Noise (0..63). Pixels are stored row by
    // row, w per row.
    Picture(int width, int height) : w(width), h(height), block(AllocPictureBlock(width, height)) {
        auto* p = reinterpret_cast<uint32_t*>(block.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[y * w + x] = 0xFF000000u | ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | (Noise(1, x, y) & 0x3F);
    }
    // The four values 0, 0, w - 1 and h - 1 span the whole picture. The alpha flag is passed
    // through as given.
    FilterInput Input(bool alpha) const { return {block.get(), w, h, 0, 0, w - 1, h - 1, alpha}; }
};

const Picture& Source(int w, int h) {
    // Both pictures are built on the first call. Any size other than 1280 x 720 gets the 1920 x
    // 1080 one.
    static Picture hd(1280, 720), full(1920, 1080);
    return w == hd.w && h == hd.h ? hd : full;
}

struct Workers {
    // The pool is stopped before it is started, so a pool left by an earlier benchmark is replaced
    // by exactly n threads. The destructor stops it again when the benchmark returns.
    explicit Workers(int n) {
        StopWorkerThreads();
        StartWorkerThreads(n);
    }
    ~Workers() { StopWorkerThreads(); }
};

void RunFilter(benchmark::State& state, int32_t code, int w, int h, int32_t value) {
    const Picture& src = Source(w, h);
    PixelBlock out = AllocPictureBlock(w, h);
    // Only the weighted blur is given alpha; every other filter gets false.
    const FilterInput in = src.Input(code == kFilterBlur);
    for (auto _ : state) {
        // A code with no case here runs nothing and times an empty loop.
        switch (code) {
        case kFilterBrightness: AdjustBrightness(out.get(), in, value); break;
        case kFilterBlur: BlurRgb(out.get(), in, value); break;
        case kFilterBoxBlurHorizontal: BoxBlurHorizontal(out.get(), in, value); break;
        case kFilterBoxBlurVertical: BoxBlurVertical(out.get(), in, value); break;
        case kFilterBoxBlur2D: BoxBlur2D(out.get(), in, value); break;
        case kFilterBlackShadow: BlackShadow(out.get(), in, value); break;
        case kFilterScatter: ScatterPixels(out.get(), in, value); break;
        case kFilterMosaic: Mosaic(out.get(), in, value); break;
        case kFilterWaveBoth: WaveDistort(out.get(), in, 3, value, 30); break;
        case kFilterNegate: Negate(out.get(), in); break;
        case kFilterSepia: Sepia(out.get(), in); break;
        case kFilterSwirl: Swirl(out.get(), in, value); break;
        case kFilterMirror: MirrorHorizontal(out.get(), in); break;
        case kFilterFlip: FlipVertical(out.get(), in); break;
        }
        benchmark::DoNotOptimize(out.get());
    }
    // Items are pixels, so the reported rate is pixels per second: iterations * w * h.
    state.SetItemsProcessed(state.iterations() * w * h);
}

void RunScale(benchmark::State& state, int32_t method, int dw, int dh, int workers) {
    Workers pool(workers);
    // Every scaling run starts from the 1280 x 720 picture. Only the destination size varies.
    const Picture& src = Source(1280, 720);
    PixelBlock out = AllocPictureBlock(dw, dh);
    // The two bilinear variants take sizes times 100: (1280 - 1) * 100 = 127,900 for x2h, and 1920
    // * 100 = 192,000 for wh.
    const int64_t x2h = (src.w - 1) * 100, y2h = (src.h - 1) * 100, wh = dw * 100, hh = dh * 100;
    for (auto _ : state) {
        switch (method) {
        // Nearest and bicubic take the last source column and row, then the source and destination
        // sizes. Lanczos2 takes the sizes alone.
        case kScaleNearest: ScaleNearest(out.get(), src.block.get(), 0, 0, src.w - 1, src.h - 1, src.w, src.h, dw, dh); break;
        case kScaleBilinear:
            ScaleBilinearByProcessor(out.get(), src.block.get(), 0, 0, x2h, y2h, src.w, src.h, wh, hh);
            break;
        case kScaleBicubic: ScaleBicubic(out.get(), src.block.get(), 0, 0, src.w - 1, src.h - 1, src.w, src.h, dw, dh); break;
        case kScaleBilinearThreaded:
            ScaleBilinearThreaded(out.get(), src.block.get(), 0, 0, x2h, y2h, src.w, src.h, wh, hh);
            break;
        case kScaleLanczos2: ScaleLanczos2(out.get(), src.block.get(), src.w, src.h, dw, dh); break;
        }
        benchmark::DoNotOptimize(out.get());
    }
}

// pixman's bilinear scaled copy of the same picture to the same size, one thread.
void RunPixmanBilinear(benchmark::State& state, int dw, int dh) {
    const Picture& src = Source(1280, 720);
    PixelBlock out = AllocPictureBlock(dw, dh);
    // pixman_image_create_bits wraps the existing pixel blocks as images, using the caller's
    // memory. The stride is 4 bytes per pixel, and the blocks must outlive the images.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, src.w, src.h,
                                                 reinterpret_cast<uint32_t*>(src.block.get()), src.w * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, dw, dh, reinterpret_cast<uint32_t*>(out.get()), dw * 4);
    pixman_transform_t t;
    // The transform maps destination to source coordinates, so the scale is source over
    // destination: 1280 / 1920 ≈ 0.667 when enlarging, 2.0 when shrinking to 640.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(src.w) / dw), pixman_double_to_fixed(double(src.h) / dh));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        // PIXMAN_OP_SRC overwrites the destination, like the engine's scalers, with no blending
        // against what was there.
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dh);
        benchmark::DoNotOptimize(out.get());
    }
    // The images are released after the loop. The pixel memory stays owned by src and out.
    pixman_image_unref(d);
    pixman_image_unref(s);
}

void RunRotate(benchmark::State& state, Rotator r) {
    const Picture& src = Source(1280, 720);
    PixelBlock out = AllocPictureBlock(src.w, src.h);
    for (auto _ : state) {
        // The output block has the source's size, so the rotated picture is drawn into a frame the
        // same size as its source.
        RotatePicture(out.get(), src.block.get(), src.w, src.h, 30, r);
        benchmark::DoNotOptimize(out.get());
    }
}

// This is the name fragment, such as "1280x720". main builds the same fragment to look up results,
// so the two must stay identical.
std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

void RegisterAll() {
    struct F {
        const char* name;
        // value is passed straight to the filter as its parameter. The blur entries ignore it and
        // use the radius loop instead.
        int32_t code, value;
    };
    const F filters[] = {{"brightness", kFilterBrightness, 160}, {"black shadow r16", kFilterBlackShadow, 16},
                         {"scatter", kFilterScatter, 4},          {"mosaic 16", kFilterMosaic, 16},
                         {"waves", kFilterWaveBoth, 20},          {"negate", kFilterNegate, 0},
                         {"sepia", kFilterSepia, 0},              {"swirl 90", kFilterSwirl, 900},
                         {"mirror", kFilterMirror, 0},            {"flip", kFilterFlip, 0}};
    // Each size registers 10 filters plus 4 blurs at 3 radii, 22 benchmarks in all.
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        for (const F& f : filters)
            benchmark::RegisterBenchmark(("filter " + std::string(f.name) + " " + Size(w, h)).c_str(),
                                         [=](benchmark::State& s) { RunFilter(s, f.code, w, h, f.value); })
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        const F blurs[] = {{"weighted blur", kFilterBlur, 0}, {"box rows", kFilterBoxBlurHorizontal, 0},
                           {"box columns", kFilterBoxBlurVertical, 0}, {"box 2D", kFilterBoxBlur2D, 0}};
        for (const F& b : blurs)
            for (int r : {1, 16, 256})
                benchmark::RegisterBenchmark((std::string(b.name) + " r" + std::to_string(r) + " " + Size(w, h)).c_str(),
                                             [=](benchmark::State& s) { RunFilter(s, b.code, w, h, r); })
                    ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    for (auto [dw, dh] : {std::pair{1920, 1080}, std::pair{640, 360}}) {
        // Names carry the method constant's numeric value. main looks results up by number ("scale
        // 21", "scale 41"), so renumbering a constant breaks those lookups.
        for (int32_t m : {kScaleNearest, kScaleBilinear, kScaleBicubic, kScaleLanczos2})
            benchmark::RegisterBenchmark(("scale " + std::to_string(m) + " to " + Size(dw, dh)).c_str(),
                                         [=](benchmark::State& s) { RunScale(s, m, dw, dh, 1); })
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        // The threaded method runs on 1 and 4 workers, each run starting its own pool through
        // RunScale's Workers.
        for (int n : {1, 4})
            benchmark::RegisterBenchmark(("scale 41 to " + Size(dw, dh) + " N" + std::to_string(n)).c_str(),
                                         [=](benchmark::State& s) { RunScale(s, kScaleBilinearThreaded, dw, dh, n); })
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("pixman bilinear to " + Size(dw, dh)).c_str(),
                                     [=](benchmark::State& s) { RunPixmanBilinear(s, dw, dh); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    // The three rotators run on the 1280 x 720 picture only.
    const std::pair<const char*, Rotator> rotators[] = {
        {"nearest", Rotator::Nearest}, {"spans", Rotator::NearestSpans}, {"bilinear", Rotator::Bilinear}};
    for (auto [name, r] : rotators)
        benchmark::RegisterBenchmark(("rotate 30 " + std::string(name)).c_str(), [r](benchmark::State& s) { RunRotate(s, r); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    // Results are collected by name in the reporter so the ratios can be computed after every
    // benchmark has run.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The "/real_time" suffix is part of the name the framework gives a UseRealTime benchmark. The
    // loop prints 8 ratios, such as "box rows r256 1280x720" over "box rows r1 1280x720".
    for (const char* size : {"1280x720", "1920x1080"})
        for (const char* blur : {"weighted blur", "box rows", "box columns", "box 2D"}) {
            const std::string base = std::string(blur) + " r";
            reporter.PrintRatio(std::string(blur) + " r256 / r1 " + size, base + "256 " + size + "/real_time",
                                base + "1 " + size + "/real_time");
        }
    // Each destination size gets two ratios: the method numbered 21 against pixman, and the
    // threaded method on 4 workers against 1.
    for (const char* size : {"1920x1080", "640x360"}) {
        reporter.PrintRatio(std::string("bilinear (21) / pixman to ") + size, std::string("scale 21 to ") + size + "/real_time",
                            std::string("pixman bilinear to ") + size + "/real_time");
        reporter.PrintRatio(std::string("supersampled 4 workers / 1 to ") + size,
                            std::string("scale 41 to ") + size + " N4/real_time", std::string("scale 41 to ") + size + " N1/real_time");
    }
    benchmark::Shutdown();
    return 0;
}
