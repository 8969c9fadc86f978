// Pixel-row and blend kernels against pixman (the same operation on a 1280 x 720 picture, one
// thread each) and against memcpy of the same bytes, measured in the same run. Our kernels run row
// by row as the compositor calls them, in tier 3 (the SSE set), in each instruction set the host has.
// pixman gets premultiplied sources, prepared outside the timed loop; translucent sources have
// alpha 1..254 so no opaque/transparent shortcut applies. At the end a table of time ratios is
// printed (below 1: faster than the peer).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/base/picture_block.h"
#include "render/blend_kernels.h"
#include "render/pixel_kernels.h"

namespace {

// A row is 5120 bytes and a picture 3,686,400 bytes, for every block here.
constexpr int kWidth = 1280, kHeight = 720;
constexpr size_t kStride = 4 * kWidth;
constexpr size_t kImageBytes = kStride * kHeight;
constexpr int kOpacity = 100;  // the "below 256" cases

// All seven blocks are kImageBytes long. The three pm images wrap the pm blocks' memory, and mask
// is a solid fill with no block of its own.
struct Pictures {
    PixelBlock opaque, translucent, rule, dst;                         // straight alpha, ours
    PixelBlock pmOpaque, pmTranslucent, pmDst;                         // premultiplied, pixman's
    pixman_image_t *pmOpaqueImage = nullptr, *pmTranslucentImage = nullptr, *pmDstImage = nullptr;
    pixman_image_t* mask = nullptr;  // solid alpha kOpacity / 256
};

Pictures& Pics() {
    static Pictures p = [] {
        Pictures q;
        // The fixed seed gives the same pictures in every run, so results can be compared between
        // runs.
        std::mt19937 rng(42);
        // The bounds are inclusive, so byte(1, 254) never gives 0 or 255.
        auto byte = [&](int lo, int hi) { return static_cast<uint8_t>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
        for (PixelBlock* b : {&q.opaque, &q.translucent, &q.rule, &q.dst, &q.pmOpaque, &q.pmTranslucent, &q.pmDst})
            *b = AllocZeroed(kImageBytes);
        for (size_t i = 0; i < kImageBytes; i += 4) {
            for (int c = 0; c < 3; ++c) {
                q.opaque[i + c] = byte(0, 255);
                q.translucent[i + c] = byte(0, 255);
                q.dst[i + c] = byte(0, 255);
                q.rule[i + c] = byte(0, 255);
            }
            q.opaque[i + 3] = 255;
            // Translucent and destination alpha stay in 1..254, while rule alpha is 255.
            q.translucent[i + 3] = byte(1, 254);
            q.dst[i + 3] = byte(1, 254);
            q.rule[i + 3] = 255;
            const int a = q.translucent[i + 3], da = q.dst[i + 3];
            for (int c = 0; c < 4; ++c) {
                q.pmOpaque[i + c] = q.opaque[i + c];
                // Colour is premultiplied as (c * a + 127) / 255. For example, colour 200 at alpha
                // 100 gives 20127 / 255 = 78. The opaque picture is copied unchanged, since alpha
                // 255 leaves it as it is.
                q.pmTranslucent[i + c] = static_cast<uint8_t>(c == 3 ? a : (q.translucent[i + c] * a + 127) / 255);
                q.pmDst[i + c] = static_cast<uint8_t>(c == 3 ? da : (q.dst[i + c] * da + 127) / 255);
            }
        }
        auto image = [](PixelBlock& b) {
            return pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, reinterpret_cast<uint32_t*>(b.get()),
                                            static_cast<int>(kStride));
        };
        q.pmOpaqueImage = image(q.pmOpaque);
        q.pmTranslucentImage = image(q.pmTranslucent);
        q.pmDstImage = image(q.pmDst);
        // pixman colours use 16 bits per channel: 100 * 65535 / 256 = 25599, the 16-bit form of
        // opacity 100/256.
        const pixman_color_t solid = {0, 0, 0, static_cast<uint16_t>(kOpacity * 65535 / 256)};
        q.mask = pixman_image_create_solid_fill(&solid);
        return q;
    }();
    return p;
}

// One of our row calls: (tables of the instruction set, dst row, src row, rule row, bytes).
using RowCall = std::function<void(const PixelKernelTable&, const BlendKernelTable&, uint8_t*, const uint8_t*,
                                   const uint8_t*, size_t)>;

struct Case {
    std::string name;
    bool translucent;  // source with alpha 1..254 (else opaque)
    RowCall ours;
    std::optional<pixman_op_t> op;  // the pixman peer, if any
    bool masked = false;            // pixman with the solid kOpacity mask
};

// The pixel tables used are tier 3 for the given instruction set.
void RunOurs(benchmark::State& state, const Case& c, KernelIsa isa) {
    Pictures& p = Pics();
    const PixelKernelTable& pixel = *PixelKernelsFor(3, isa);
    const BlendKernelTable& blend = *BlendKernelsFor(isa);
    g_PixelKernels = pixel;  // what the blend table's pixel-kernel entries call
    // The ramp is built before the loop, outside the timed part.
    BuildAlphaRamp(200, 128, 64);
    const uint8_t* src = c.translucent ? p.translucent.get() : p.opaque.get();
    for (auto _ : state) {
        // There are 720 calls per iteration, each given the row at y * kStride in the destination,
        // source and rule pictures, with a length of kStride bytes (5120).
        for (int y = 0; y < kHeight; ++y) {
            const size_t at = static_cast<size_t>(y) * kStride;
            c.ours(pixel, blend, p.dst.get() + at, src + at, p.rule.get() + at, kStride);
        }
        benchmark::ClobberMemory();
    }
    // The byte count is the whole picture per iteration, the same figure as the pixman and memcpy
    // runs, so their rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kImageBytes));
}

void RunPixman(benchmark::State& state, const Case& c) {
    Pictures& p = Pics();
    pixman_image_t* src = c.translucent ? p.pmTranslucentImage : p.pmOpaqueImage;
    for (auto _ : state) {
        // One composite covers the whole picture. *c.op is read only for cases that have a pixman
        // op, since main registers this run for those alone.
        pixman_image_composite32(*c.op, src, c.masked ? p.mask : nullptr, p.pmDstImage, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kImageBytes));
}

void RunMemcpy(benchmark::State& state) {
    Pictures& p = Pics();
    for (auto _ : state) {
        // The baseline copies the opaque picture into pmDst, the same byte count as every other
        // run.
        std::memcpy(p.pmDst.get(), p.opaque.get(), kImageBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kImageBytes));
}

// The kernel is picked from the plain table by BlendKernelIndex(mode, opacity) on each call. The
// rule row is ignored.
RowCall Plain(int mode, int opacity) {
    return [=](const PixelKernelTable&, const BlendKernelTable& b, uint8_t* d, const uint8_t* s, const uint8_t*, size_t n) {
        b.plain[BlendKernelIndex(static_cast<uint8_t>(mode), opacity)](d, s, opacity, n);
    };
}
// Same as Plain, but it takes the kernel from the alpha table.
RowCall Alpha(int mode, int opacity) {
    return [=](const PixelKernelTable&, const BlendKernelTable& b, uint8_t* d, const uint8_t* s, const uint8_t*, size_t n) {
        b.alpha[BlendKernelIndex(static_cast<uint8_t>(mode), opacity)](d, s, opacity, n);
    };
}
RowCall RuleCall(int mode, bool withAlpha) {
    // The entry is 2 * mode + 0 in ruleAlpha, or 2 * mode + 1 in rule. For mode 3 that is entry 6
    // or entry 7.
    return [=](const PixelKernelTable&, const BlendKernelTable& b, uint8_t* d, const uint8_t* s, const uint8_t* r, size_t n) {
        (withAlpha ? b.ruleAlpha : b.rule)[2 * mode + (withAlpha ? 0 : 1)](d, s, r, 128, 64, n);
    };
}

// Each case's name is both the benchmark-name prefix and the row label, so PrintRatios finds
// results by appending "/qokari-<isa>" or "/pixman".
std::vector<Case> Cases() {
    std::vector<Case> v;
    v.push_back({"Normal plain 256 (RowCopy) ~ SRC", false, Plain(kBlendNormal, 256), PIXMAN_OP_SRC});
    v.push_back({"Normal plain 100 (RowLerpConst) ~ OVER, mask", false, Plain(kBlendNormal, kOpacity), PIXMAN_OP_OVER, true});
    v.push_back({"Normal alpha 256 (RowBlendSrcAlpha) ~ OVER", true, Alpha(kBlendNormal, 256), PIXMAN_OP_OVER});
    v.push_back({"Normal alpha 100 (RowBlendSrcAlphaScaled) ~ OVER, mask", true, Alpha(kBlendNormal, kOpacity),
                 PIXMAN_OP_OVER, true});
    v.push_back({"Add plain 256 (RowAddSaturate) ~ ADD", false, Plain(kBlendAdd, 256), PIXMAN_OP_ADD});
    v.push_back({"Add alpha 256 (RowAddSrcAlpha) ~ ADD", true, Alpha(kBlendAdd, 256), PIXMAN_OP_ADD});
    // This case calls the pixel-kernel table directly instead of going through a blend table
    // entry.
    v.push_back({"AlphaOver (RowAlphaOver) ~ OVER", true,
                 [](const PixelKernelTable& k, const BlendKernelTable&, uint8_t* d, const uint8_t* s, const uint8_t*,
                    size_t n) { k.RowAlphaOver(d, s, n); },
                 PIXMAN_OP_OVER});
    struct Named { int mode; pixman_op_t op; };
    const Named tableModes[] = {
        {kBlendMultiply, PIXMAN_OP_MULTIPLY},      {kBlendScreen, PIXMAN_OP_SCREEN},
        {kBlendOverlay, PIXMAN_OP_OVERLAY},        {kBlendDarken, PIXMAN_OP_DARKEN},
        {kBlendLighten, PIXMAN_OP_LIGHTEN},        {kBlendColorDodge, PIXMAN_OP_COLOR_DODGE},
        {kBlendColorBurn, PIXMAN_OP_COLOR_BURN},   {kBlendHardLight, PIXMAN_OP_HARD_LIGHT},
        {kBlendSoftLight, PIXMAN_OP_SOFT_LIGHT},   {kBlendDifference, PIXMAN_OP_DIFFERENCE},
        {kBlendExclusion, PIXMAN_OP_EXCLUSION},
    };
    // The 11 table modes each add a plain and an alpha case, 22 in all, every one with a pixman
    // peer.
    for (const Named& m : tableModes) {
        v.push_back({std::string(BlendModeName(m.mode)) + " plain 256", false, Plain(m.mode, 256), m.op});
        v.push_back({std::string(BlendModeName(m.mode)) + " alpha 256", true, Alpha(m.mode, 256), m.op});
    }
    // The rule cases have no pixman op, so their pixman columns print "-".
    v.push_back({"Normal rule 256 (RowRampBlend)", false, RuleCall(kBlendNormal, false), std::nullopt});
    v.push_back({"Multiply rule", false, RuleCall(kBlendMultiply, false), std::nullopt});
    v.push_back({"Multiply rule-alpha", true, RuleCall(kBlendMultiply, true), std::nullopt});
    return v;
}

std::vector<KernelIsa> Isas() {
    std::vector<KernelIsa> v;
    // Sets are tried in AVX2, SSE2, scalar order. One is kept only if the host runs it and it has
    // a tier-3 pixel table.
    for (KernelIsa isa : {KernelIsa::kAvx2, KernelIsa::kSse2, KernelIsa::kScalar})
        if (HostSupportsIsa(isa) && PixelKernelsFor(3, isa)) v.push_back(isa);
    return v;
}

// Collects seconds per iteration by benchmark name while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0) seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintRatios(const RatioReporter& rep, const std::vector<Case>& cases) {
    // A name with no result, such as a benchmark filtered out of this run, gives nullopt and
    // prints "-".
    auto get = [&](const std::string& name) -> std::optional<double> {
        const auto it = rep.seconds.find(name);
        if (it == rep.seconds.end()) return std::nullopt;
        return it->second;
    };
    const std::optional<double> memcpyTime = get("memcpy");
    const std::vector<KernelIsa> isas = Isas();
    std::printf("\nTime ratios in this run (below 1 = faster than the peer); %dx%d, one thread\n", kWidth, kHeight);
    std::printf("%-52s", "kernel");
    // There is one ours-over-pixman column and one ours-over-memcpy column per instruction set,
    // followed by pixman over memcpy.
    for (KernelIsa isa : isas) std::printf(" %8s/pixman", KernelIsaName(isa));
    for (KernelIsa isa : isas) std::printf(" %8s/memcpy", KernelIsaName(isa));
    std::printf("  pixman/memcpy\n");
    for (const Case& c : cases) {
        std::printf("%-52s", c.name.c_str());
        const std::optional<double> peer = get(c.name + "/pixman");
        for (KernelIsa isa : isas) {
            const auto ours = get(c.name + "/qokari-" + KernelIsaName(isa));
            if (ours && peer) std::printf(" %15.2f", *ours / *peer);
            else std::printf(" %15s", "-");
        }
        for (KernelIsa isa : isas) {
            const auto ours = get(c.name + "/qokari-" + KernelIsaName(isa));
            if (ours && memcpyTime) std::printf(" %15.2f", *ours / *memcpyTime);
            else std::printf(" %15s", "-");
        }
        if (peer && memcpyTime) std::printf(" %14.2f\n", *peer / *memcpyTime);
        else std::printf(" %14s\n", "-");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The alpha and blend tables are built before the cases and before any kernel runs.
    BuildAlphaTables();
    BuildBlendTables();
    const std::vector<Case> cases = Cases();
    benchmark::RegisterBenchmark("memcpy", RunMemcpy)->Unit(benchmark::kMicrosecond);
    // The lambdas capture each case by reference into cases. That vector lives until main returns,
    // so every case outlives the benchmark runs.
    for (const Case& c : cases) {
        for (KernelIsa isa : Isas())
            benchmark::RegisterBenchmark((c.name + "/qokari-" + KernelIsaName(isa)).c_str(),
                                         [&c, isa](benchmark::State& s) { RunOurs(s, c, isa); })
                ->Unit(benchmark::kMicrosecond);
        if (c.op)
            benchmark::RegisterBenchmark((c.name + "/pixman").c_str(), [&c](benchmark::State& s) { RunPixman(s, c); })
                ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratios are printed only after every benchmark has reported to the reporter.
    PrintRatios(reporter, cases);
    benchmark::Shutdown();
    return 0;
}
