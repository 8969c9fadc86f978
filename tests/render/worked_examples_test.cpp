// The worked examples of the pixel-row and blend kernels, as one table, run through every
// instruction set the host has. Rows are 9 pixels long so that the AVX2 and SSE2 loops take part
// and the last pixel is the odd one after the pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/blend_kernels.h"
#include "render/pixel_kernels.h"
#include "tests/render/kernel_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every row is kPixels pixels of 4 bytes, so each kernel call below is given 4 * kPixels = 36
// bytes, and Split gives its second pixel to the last kPixels - count pixels.
constexpr size_t kPixels = 9;

// Builds one 4-byte pixel in memory order b, g, r, a; each int is cast to uint8_t, so a value
// outside 0 to 255 wraps.
Bytes Px(int b, int g, int r, int a) {
    return {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), static_cast<uint8_t>(a)};
}
// Appends count copies of pixel one after another; a count of 0 gives an empty row.
Bytes Repeat(const Bytes& pixel, size_t count) {
    Bytes v;
    for (size_t i = 0; i < count; ++i) v.insert(v.end(), pixel.begin(), pixel.end());
    return v;
}
// The first `count` pixels one value, the rest another.
Bytes Split(const Bytes& first, size_t count, const Bytes& rest) {
    Bytes v = Repeat(first, count);
    // count must not exceed kPixels, since the difference is unsigned and would wrap. Split(p, 8,
    // q) gives the eight pixels the paired loops handle, then q alone on the ninth.
    const Bytes tail = Repeat(rest, kPixels - count);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

// Holds references, not copies, to the pixel and blend tables of one tier and instruction set;
// whatever they refer to must stay alive while a run uses them.
struct Kernels {
    const PixelKernelTable& pixel;
    const BlendKernelTable& blend;
};

// Runs a row call on an 8-byte aligned copy of dst and returns the row.
Bytes Apply(Bytes dst, const std::function<void(uint8_t*)>& call) {
    kerneltest::PlacedRow row(0, dst.size());
    row.Fill(dst);
    // The kernel writes the row in place through this pointer; only the first dst.size() bytes are
    // read back, so the result is exactly as long as the input.
    call(row.data());
    return Bytes(row.data(), row.data() + dst.size());
}

// One worked example: run builds its rows, calls one kernel entry and returns the destination row,
// which is compared with want byte for byte; what labels the case in failure messages.
struct Example {
    std::string what;
    int tier;  // the pixel-kernel tier the blend table's pixel entries follow
    std::function<Bytes(const Kernels&)> run;
    Bytes want;
};

// Builds the whole list on each call. Each outer lambda captures its inputs by value, so the rows
// live in the closure; the inner lambdas capture by reference but run only inside Apply, while
// that closure is alive.
std::vector<Example> Examples() {
    const Bytes grey200 = Px(200, 200, 200, 200);
    // An opaque source, alpha 255, for the source-alpha case.
    const Bytes src = Repeat(Px(10, 20, 30, 255), kPixels);
    std::vector<Example> e;
    // ---- pixel-row kernels ----
    e.push_back({"RowScreen tier 1, s = d = 200: 243 in the pairs, 244 on the odd last pixel", 1,
                 [=](const Kernels& k) {
                     return Apply(Repeat(grey200, kPixels), [&](uint8_t* d) {
                         // The source row is a temporary built inside the call expression, so it
                         // lives until the kernel returns.
                         k.pixel.RowScreen(d, Repeat(grey200, kPixels).data(), 4 * kPixels);
                     });
                 },
                 Split(Px(243, 243, 243, 243), 8, Px(244, 244, 244, 244))});
    // Same inputs as the tier 1 case; here the odd last pixel matches the pairs.
    e.push_back({"RowScreen tier 2 gives 243 everywhere", 2,
                 [=](const Kernels& k) {
                     return Apply(Repeat(grey200, kPixels), [&](uint8_t* d) {
                         k.pixel.RowScreen(d, Repeat(grey200, kPixels).data(), 4 * kPixels);
                     });
                 },
                 Repeat(Px(243, 243, 243, 243), kPixels)});
    // Both tiers get the same inputs; only the expected row depends on the tier, chosen by the
    // conditional below.
    for (int tier : {1, 2}) {
        e.push_back({"RowLerpConst t = 128, d = 1, s = 2, tier " + std::to_string(tier), tier,
                     [=](const Kernels& k) {
                         return Apply(Repeat(Px(1, 1, 1, 1), kPixels), [&](uint8_t* d) {
                             k.pixel.RowLerpConst(d, Repeat(Px(2, 2, 2, 2), kPixels).data(), 128, 4 * kPixels);
                         });
                     },
                     // Tier 1: 0 + 1 in the pairs, 1 + ((1 x 128) >> 8) on the last pixel; tier 2: (1 + 2 + 1) >> 1.
                     tier == 1 ? Repeat(Px(1, 1, 1, 1), kPixels) : Split(Px(2, 2, 2, 2), 8, Px(1, 1, 1, 1))});
    }
    // The destination alpha 7 differs from the source's 255, so the expected row shows which
    // pixels had their alpha written: the eight in pairs do, the ninth keeps 7.
    e.push_back({"RowBlendSrcAlpha tier 1, A = 255: colour copied, alpha copied in the pairs only", 1,
                 [=](const Kernels& k) {
                     return Apply(Repeat(Px(200, 100, 50, 7), kPixels),
                                  [&](uint8_t* d) { k.pixel.RowBlendSrcAlpha(d, src.data(), 4 * kPixels); });
                 },
                 Split(Px(10, 20, 30, 255), 8, Px(10, 20, 30, 7))});
    e.push_back({"RowBlendSrcAlpha tier 2 keeps a colour blended over itself: s = d = 1, A = 127", 2,
                 [=](const Kernels& k) {
                     // Source and destination colour are both 1, so any weighting of the two must
                     // still give 1; the alpha channel, 127 over 1, is where the weights show.
                     return Apply(Repeat(Px(1, 1, 1, 1), kPixels), [&](uint8_t* d) {
                         k.pixel.RowBlendSrcAlpha(d, Repeat(Px(1, 1, 1, 127), kPixels).data(), 4 * kPixels);
                     });
                 },
                 // Pairs: (1 x 128 + 1 x 129) >> 8 = 1 (alpha: (127 x 128 + 1 x 129) >> 8 = 64); last: 1 + 0.
                 Split(Px(1, 1, 1, 64), 8, Px(1, 1, 1, 1))});
    e.push_back({"RowAlphaOver onto D = 0: O = A and the colour is copied", 1,
                 [=](const Kernels& k) {
                     return Apply(Repeat(Px(200, 100, 50, 0), kPixels), [&](uint8_t* d) {
                         k.pixel.RowAlphaOver(d, Repeat(Px(10, 20, 30, 77), kPixels).data(), 4 * kPixels);
                     });
                 },
                 Repeat(Px(10, 20, 30, 77), kPixels)});
    // With both alphas 0 the destination row comes back exactly as it went in, colour included.
    e.push_back({"RowAlphaOver of A = 0 onto D = 0: O = 0, colour unchanged", 2,
                 [=](const Kernels& k) {
                     return Apply(Repeat(Px(200, 100, 50, 0), kPixels), [&](uint8_t* d) {
                         k.pixel.RowAlphaOver(d, Repeat(Px(10, 20, 30, 0), kPixels).data(), 4 * kPixels);
                     });
                 },
                 Repeat(Px(200, 100, 50, 0), kPixels)});
    e.push_back({"RowAlphaOverScaled: black at 128 over a transparent decoded pixel stays black", 1,
                 [=](const Kernels& k) {
                     return Apply(Repeat(Px(128, 128, 128, 0), kPixels), [&](uint8_t* d) {
                         k.pixel.RowAlphaOverScaled(d, Repeat(Px(0, 0, 0, 255), kPixels).data(), 128, 4 * kPixels);
                     });
                 },
                 Repeat(Px(0, 0, 0, 127), kPixels)});
    // ---- blend kernels ----
    auto plain = [](int mode, int opacity, Bytes dst, Bytes source) {
        return [=](const Kernels& k) {
            return Apply(dst, [&](uint8_t* d) {
                k.blend.plain[BlendKernelIndex(static_cast<uint8_t>(mode), opacity)](d, source.data(), opacity, 4 * kPixels);
            });
        };
    };
    e.push_back({"Multiply s = d = 200 through the table (opacity 255): F = 156", 1,
                 plain(kBlendMultiply, 255, Repeat(grey200, kPixels), Repeat(grey200, kPixels)),
                 Repeat(Px(156, 156, 156, 156), kPixels)});
    e.push_back({"Multiply s = d = 200 at opacity 256 (pixel kernel): 200 x 201 / 256 = 157", 1,
                 plain(kBlendMultiply, 256, Repeat(grey200, kPixels), Repeat(grey200, kPixels)),
                 Repeat(Px(157, 157, 157, 157), kPixels)});
    e.push_back({"Overlay with s = 0: d = 200 -> 143, 255 -> 253, 129 -> 1", 1,
                 plain(kBlendOverlay, 256, Repeat(Px(200, 255, 129, 0), kPixels), Repeat(Px(0, 0, 0, 0), kPixels)),
                 Repeat(Px(143, 253, 1, 0), kPixels)});
    e.push_back({"ColorDodge with s = 255: d = 0 -> 0, any other d -> 255", 1,
                 plain(kBlendColorDodge, 256, Repeat(Px(0, 1, 128, 254), kPixels), Repeat(Px(255, 255, 255, 255), kPixels)),
                 Repeat(Px(0, 255, 255, 255), kPixels)});
    e.push_back({"Divide with d = 0: s = 0 -> 0, any other s -> 255", 1,
                 plain(kBlendDivide, 256, Repeat(Px(0, 0, 0, 0), kPixels), Repeat(Px(0, 1, 100, 255), kPixels)),
                 Repeat(Px(0, 255, 255, 255), kPixels)});
    e.push_back({"Subtract: s = 100 over d = 30 -> 70, s = 30 over d = 100 -> 0", 1,
                 plain(kBlendSubtract, 256, Repeat(Px(30, 100, 30, 100), kPixels), Repeat(Px(100, 30, 100, 30), kPixels)),
                 Repeat(Px(70, 0, 70, 0), kPixels)});
    // The alpha table is indexed 2 * mode plus 0 or 1. This case takes the + 1 entry; the Screen
    // case below takes the + 0 entries.
    e.push_back({"Multiply, alpha variant, A = 0: weight 1, channels above their table value drop by 1", 1,
                 [=](const Kernels& k) {
                     return Apply(Repeat(Px(200, 0, 255, 9), kPixels), [&](uint8_t* d) {
                         k.blend.alpha[2 * kBlendMultiply + 1](d, Repeat(Px(200, 50, 255, 0), kPixels).data(), 256,
                                                               4 * kPixels);
                     });
                 },
                 Repeat(Px(199, 0, 255, 9), kPixels)});
    e.push_back({"Plain variants change the destination alpha (Multiply at 128)", 1,
                 plain(kBlendMultiply, 128, Repeat(Px(0, 0, 0, 200), kPixels), Repeat(Px(0, 0, 0, 100), kPixels)),
                 // F(100, 200) = 78; 200 + ((78 - 200) x 128 >> 8) = 139.
                 Repeat(Px(0, 0, 0, 139), kPixels)});
    e.push_back({"Table alpha, rule and rule-alpha variants never change the destination alpha", 1,
                 [=](const Kernels& k) {
                     // Rebuilds the global ramp inside the run, so it happens once per instruction
                     // set. Because this is the last example, no later example reads the changed
                     // ramp.
                     BuildAlphaRamp(200, 255, 0);  // flat: (200 x (255 + 1)) >> 8 = 200
                     const Bytes s = Repeat(Px(255, 255, 255, 255), kPixels), rule = Repeat(Px(0, 0, 0, 0), kPixels);
                     return Apply(Repeat(Px(0, 0, 0, 40), kPixels), [&](uint8_t* d) {
                         const int m = kBlendScreen;
                         // The three calls write the same row in turn, each taking the previous
                         // result as its destination: the colour goes 0, 127, 227, 248 as the
                         // trailing comment traces, and the alpha stays 40.
                         k.blend.alpha[2 * m](d, s.data(), 128, 4 * kPixels);
                         k.blend.rule[2 * m](d, s.data(), rule.data(), 255, 0, 4 * kPixels);
                         k.blend.ruleAlpha[2 * m](d, s.data(), rule.data(), 255, 0, 4 * kPixels);
                     });
                 },
                 // Screen with s = 255 gives F = 255: weights 128, then 200, then 256 x 200 / 65536.
                 // 0 + (255 x 128 >> 8) = 127; 127 + (128 x 200 >> 8) = 227; 227 + (28 x 51200 >> 16) = 248.
                 Repeat(Px(248, 248, 248, 40), kPixels)});
    return e;
}

TEST(WorkedExamples, EveryExampleInEveryInstructionSet) {
    BuildAlphaTables();
    BuildBlendTables();
    for (const Example& ex : Examples()) {
        for (KernelIsa isa : {KernelIsa::kScalar, KernelIsa::kSse2, KernelIsa::kAvx2}) {
            // An instruction set the host lacks, or a tier with no table for that set, is skipped
            // rather than failed, so hosts without AVX2 still pass.
            if (!HostSupportsIsa(isa) || !PixelKernelsFor(ex.tier, isa)) continue;
            g_PixelKernels = *PixelKernelsFor(ex.tier, isa);  // what the blend table's pixel entries call
            // Both tables are for the same instruction set as the g_PixelKernels just assigned.
            const Kernels k{*PixelKernelsFor(ex.tier, isa), *BlendKernelsFor(isa)};
            EXPECT_EQ(ex.run(k), ex.want) << ex.what << " [" << KernelIsaName(isa) << "]";
        }
    }
    // The loop left g_PixelKernels holding the last tier and instruction set it tried; this call
    // replaces that selection before other tests run.
    SelectPixelKernels(false, false);
}

TEST(WorkedExamples, FlatRampAtVagueness0) {
    // Every entry is (o x (min(255, p) + 1)) >> 8.
    BuildAlphaRamp(100, 40, 0);
    // With p = 40 each entry is (100 x 41) >> 8 = 4100 >> 8 = 16, whatever the index i.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(g_AlphaRamp[i], (100 * 41) >> 8);
}

}  // namespace
