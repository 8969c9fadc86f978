// Blend kernels: the lookup tables against the mode formulas (computed here), every mode's SIMD
// kernel against its table over all 65,536 (s, d) pairs, the six kernel variants against their
// formulas, SIMD against the model over random rows, the kernel tables and the rule ramp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/blend_kernels.h"
#include "render/pixel_kernels.h"
#include "tests/render/kernel_test_util.h"

namespace {

using kerneltest::ByteSource;
using kerneltest::PlacedRow;

// F(s, d) of every mode, straight from the mode table.
int ModeFormula(int mode, int s, int d) {
    // This is overlay with a over the base b. At b = 128 it returns a exactly. Above 128, for
    // example a = 255 and b = 200, it gives 2 x 200 − 257 + 2 x 255 x 56 / 255 = 143 + 112 = 255.
    auto overlay = [](int a, int b) {  // a over the base b
        if (b < 128) return 2 * a * b / 255;
        if (b == 128) return a;
        return 2 * b - 257 + 2 * a * (256 - b) / 255;
    };
    // All divisions are integer divisions that truncate, as the tables must. The caller asserts
    // that each result lies in 0..255.
    switch (mode) {
    case kBlendNormal: return s;
    case kBlendAdd: return std::min(255, s + d);
    case kBlendSubtract: return std::max(0, s - d);
    case kBlendMultiply: return s * d / 255;
    // max(d, 1) keeps d = 0 from dividing by zero, so s = 3 and d = 0 give 765, clamped to 255.
    case kBlendDivide: return std::min(255, 255 * s / std::max(d, 1));
    case kBlendScreen: return s + d - s * d / 255;
    case kBlendLighten: return std::max(s, d);
    case kBlendDarken: return std::min(s, d);
    case kBlendDifference: return std::abs(s - d);
    case kBlendExclusion: return (s + d - 2 * (s * d / 255)) % 256;
    case kBlendOverlay: return overlay(s, d);
    // Since s is at most 255, 256 − s is at least 1, so there is never a division by zero; at s =
    // 255 the result is 256 x d, clamped.
    case kBlendColorDodge: return std::min(255, 256 * d / (256 - s));
    case kBlendColorBurn: return std::max(0, 255 - 256 * (255 - d) / (s + 1));
    case kBlendLinearBurn: return std::max(0, s + d - 255);
    case kBlendHardLight: return overlay(d, s);
    case kBlendSoftLight: {
        // Soft light works in fixed point. t is 16384 minus a multiple of sqrt(256 − d),
        // truncated, and the offset (s − 128) x t is shifted right 15 or 16 bits, rounding down.
        // For d = 200 and s = 255, t = 16376 and shift = 16, so 127 x 16376 >> 16 = 31 and the
        // result is 231.
        const long double k = 16384.0L, root = std::sqrt(static_cast<long double>(256 - d));
        long long t;
        int shift = 15;
        if (s < 128) t = static_cast<long long>(k - root);
        else if (d <= 32) t = static_cast<long long>(k - (768 - 8 * d) * root);
        else {
            t = static_cast<long long>(k - root);
            shift = 16;
        }
        return static_cast<int>(std::clamp<long long>(d + (((s - 128) * t) >> shift), 0, 255));
    }
    case kBlendVividLight:
        // Returning early at s = 0 and s = 255 keeps the divisors 2s and 510 − 2s from being zero.
        // For s = 64 and d = 200: (51000 − 32385) / 128 = 145.
        if (s == 0) return 0;
        if (s < 128) return std::max(0, (255 * d - 255 * (255 - 2 * s)) / (2 * s));
        if (s < 255) return std::min(255, 255 * d / (510 - 2 * s));
        return 255;
    case kBlendLinearLight: return std::min(255, std::max(0, 2 * s + d - 256));
    case kBlendPinLight: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    }
    // An unknown mode gives −1, which fails the range asserts of the test below.
    return -1;
}

// The tables are built once for the whole suite; the tests only read them, apart from the rebuild
// test.
class BlendTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        BuildAlphaTables();
        BuildBlendTables();
    }
};

// Every mode is checked over all 65,536 (s, d) pairs, and reports stop after five mismatches per
// mode.
TEST_F(BlendTables, LookupTablesHoldEveryModeFunction) {
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        int bad = 0;
        for (int s = 0; s < 256 && bad < 5; ++s)
            for (int d = 0; d < 256 && bad < 5; ++d) {
                const int want = ModeFormula(mode, s, d);
                ASSERT_GE(want, 0);
                ASSERT_LE(want, 255);
                if (BlendFunction(mode, s, d) != want) {
                    ++bad;
                    ADD_FAILURE() << BlendModeName(mode) << " s=" << s << " d=" << d << " want " << want << " got "
                                  << BlendFunction(mode, s, d);
                }
            }
    }
}

// The clamp tables cover sums 0..510. The checked division entries agree with k x 256 / j
// truncated: 255 x 256 / 127 = 514 and 2 x 256 / 3 = 170; row 0 is all zero. The alpha tables are
// offset by 255 so that x may be negative.
TEST_F(BlendTables, ClampDivisionAndAlphaTables) {
    for (int j = 0; j < 511; ++j) {
        EXPECT_EQ(g_ClampHigh[j], std::min(j, 255));
        EXPECT_EQ(g_ClampLow[j], std::max(0, j - 255));
    }
    for (int k = 0; k < 256; ++k) EXPECT_EQ(g_DivTable[0][k], 0);
    EXPECT_EQ(g_DivTable[1][255], 65280);
    EXPECT_EQ(g_DivTable[255][255], 256);
    EXPECT_EQ(g_DivTable[127][255], 514);
    EXPECT_EQ(g_DivTable[3][2], 170);
    for (int a : {0, 1, 128, 255, 256})
        for (int x : {-255, -1, 0, 1, 100, 255, 256}) {
            EXPECT_EQ(g_AlphaTable256[a][x + 255], a * x / 256) << a << " " << x;
            EXPECT_EQ(g_AlphaTable255[a][x + 255], a * x / 255) << a << " " << x;
        }
    // C++ division truncates toward zero, so −255 / 256 is 0, where a floor would give −1.
    EXPECT_EQ(g_AlphaTable256[255][-1 + 255], 0);  // truncation toward zero, not floor
    // 256 x 256 / 255 = 257: with a = 256 the table can exceed 255.
    EXPECT_EQ(g_AlphaTable255[256][256 + 255], 257);
}

// Rebuilding must not change the blend lookup. The installed g_BlendKernels must match, entry by
// entry, the table chosen for the best ISA this host has.
TEST_F(BlendTables, BuildingAgainGivesTheSameTables) {
    std::vector<uint8_t> before(&g_BlendLookup[0][0][0], &g_BlendLookup[0][0][0] + sizeof(g_BlendLookup));
    BuildAlphaTables();
    BuildBlendTables();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), &g_BlendLookup[0][0][0]));
    const BlendKernelTable& best = *BlendKernelsFor(BestHostIsa());
    for (int i = 0; i < kBlendKernelEntries; ++i) {
        EXPECT_EQ(g_BlendKernels.plain[i], best.plain[i]);
        EXPECT_EQ(g_BlendKernels.rule[i], best.rule[i]);
        EXPECT_EQ(g_BlendKernels.alpha[i], best.alpha[i]);
        EXPECT_EQ(g_BlendKernels.ruleAlpha[i], best.ruleAlpha[i]);
    }
}

// The index is 2 x mode plus 1 at opacity 256 or more. Screen at 128 gives 10, Pin Light gives 36
// and 37, and Add at 300 gives 3. Modes past the last known one take Normal's entries 0 and 1.
TEST(BlendKernelIndex, TwiceTheModePlusFullOpacityAndUnknownModesDrawAsNormal) {
    EXPECT_EQ(BlendKernelIndex(kBlendNormal, 256), 1);
    EXPECT_EQ(BlendKernelIndex(kBlendNormal, 255), 0);
    EXPECT_EQ(BlendKernelIndex(kBlendPinLight, 256), 37);
    EXPECT_EQ(BlendKernelIndex(kBlendPinLight, 0), 36);
    EXPECT_EQ(BlendKernelIndex(kBlendScreen, 128), 10);
    for (int mode = kBlendModeCount; mode < 256; ++mode) {
        EXPECT_EQ(BlendKernelIndex(static_cast<uint8_t>(mode), 256), 1);
        EXPECT_EQ(BlendKernelIndex(static_cast<uint8_t>(mode), 17), 0);
    }
    EXPECT_EQ(BlendKernelIndex(kBlendAdd, 300), 3);  // never past the odd entry
}

TEST(BuildAlphaRamp, SoftEdgeHardEdgeAndOpacity) {
    // v = 0 is flat: (o x (min(255, p) + 1)) >> 8.
    for (int o : {0, 100, 256})
        for (int p : {-5, 0, 77, 255, 300}) {
            // With v = 0 every entry is the same. For o = 100 and p = 77, the entry is 100 x 78 >>
            // 8 = 30. For p = −5 it is 100 x (−4) >> 8 = −2, and for p = 300 it is o.
            BuildAlphaRamp(static_cast<int16_t>(o), static_cast<int16_t>(p), 0);
            for (int i = 0; i < 256; ++i) ASSERT_EQ(g_AlphaRamp[i], (o * (std::min(255, p) + 1)) >> 8) << o << " " << p;
        }
    // v = 256: 0 below 256 - p, 256 from there on, then scaled.
    BuildAlphaRamp(256, 100, 256);
    EXPECT_EQ(g_AlphaRamp[155], 0);
    EXPECT_EQ(g_AlphaRamp[156], 256);
    BuildAlphaRamp(128, 100, 256);
    EXPECT_EQ(g_AlphaRamp[156], 128);
    BuildAlphaRamp(256, 0, 256);
    EXPECT_EQ(*std::max_element(g_AlphaRamp, g_AlphaRamp + 256), 0);
    BuildAlphaRamp(256, 300, 256);
    EXPECT_EQ(*std::min_element(g_AlphaRamp, g_AlphaRamp + 256), 256);
    // General: e = ((i x v) >> 1) + (v >> 1) x p + p - 128 v, capped at 255 only from above.
    for (int v : {1, 7, 64, 255, 257, 1000, -3})
        for (int p : {-200, 0, 50, 128, 255}) {
            BuildAlphaRamp(200, static_cast<int16_t>(p), static_cast<int16_t>(v));
            // For v = 64 and p = 50, base = 1600 + 50 − 8192 = −6542. At i = 255, e = min(1618,
            // 255) + 1 = 256, giving 200. Low i give negative entries, since only the top is
            // capped.
            const int base = (v >> 1) * p + p - 128 * v;
            for (int i = 0; i < 256; ++i) {
                const int e = std::min(((i * v) >> 1) + base, 255) + 1;
                ASSERT_EQ(g_AlphaRamp[i], (200 * e) >> 8) << "v=" << v << " p=" << p << " i=" << i;
            }
        }
}

// ---- the six variants ---------------------------------------------------------------------------

enum Variant { kPlainScaled, kPlainOpaque, kAlphaScaled, kAlphaOpaque, kRule, kRuleAlpha, kVariantCount };
// The names are indexed by Variant for failure messages.
const char* const kVariantNames[] = {"plain<256", "plain256", "alpha<256", "alpha256", "rule", "rule-alpha"};

// Entry 2 x mode is the scaled kernel and 2 x mode + 1 the opaque one, which is always called with
// 256. The rule variants always use the even entry and take position and vagueness instead of an
// opacity.
void CallVariant(const BlendKernelTable& t, Variant v, int mode, uint8_t* dst, const uint8_t* src, const uint8_t* rule,
                 int opacity, int position, int vagueness, size_t n) {
    switch (v) {
    case kPlainScaled: return t.plain[2 * mode](dst, src, opacity, n);
    case kPlainOpaque: return t.plain[2 * mode + 1](dst, src, 256, n);
    case kAlphaScaled: return t.alpha[2 * mode](dst, src, opacity, n);
    case kAlphaOpaque: return t.alpha[2 * mode + 1](dst, src, 256, n);
    case kRule: return t.rule[2 * mode](dst, src, rule, position, vagueness, n);
    case kRuleAlpha: return t.ruleAlpha[2 * mode](dst, src, rule, position, vagueness, n);
    default: return;
    }
}

// Expected bytes of one variant call from the formulas (the ramp must hold the call's weights).
void ExpectedVariant(Variant v, int mode, std::vector<uint8_t>& d, const std::vector<uint8_t>& s,
                     const std::vector<uint8_t>& rule, int o, size_t n) {
    auto f = [&](size_t i) { return int64_t{ModeFormula(mode, s[i], d[i])}; };
    auto floorShift = [](int64_t x, int bits) { return x >> bits; };
    // The plain variants change every byte. Difference divides, truncating toward zero, while the
    // other modes shift, rounding down. With diff = −1 and o = 128, Difference leaves d as it is
    // while the others lower it by 1.
    if (v == kPlainOpaque || v == kPlainScaled) {
        for (size_t i = 0; i < n; ++i) {
            const int64_t diff = f(i) - d[i];
            if (v == kPlainOpaque) d[i] = static_cast<uint8_t>(f(i));
            else if (mode == kBlendDifference) d[i] = static_cast<uint8_t>(d[i] + o * diff / 256);
            else d[i] = static_cast<uint8_t>(d[i] + floorShift(diff * o, 8));
        }
        return;
    }
    // The alpha and rule variants work on whole 4-byte pixels and change only bytes 0..2. The
    // source alpha is byte 3, and bytes after the last whole pixel stay as they were.
    for (size_t i = 0; i + 4 <= n; i += 4) {
        const int64_t a = s[i + 3];
        const int64_t r = g_AlphaRamp[rule[i]];
        int64_t w;
        int shift = 8;
        switch (v) {
        // With weight a + 1, a = 255 gives 256, and (f − d) x 256 >> 8 lands exactly on f.
        case kAlphaOpaque: w = a + 1; break;
        case kAlphaScaled: w = ((a + 1) * o) >> 8; break;
        case kRule: w = r; break;
        default:
            // Rule-alpha multiplies the alpha weight by the ramp weight and shifts 16 bits. Normal
            // uses a rather than a + 1 here.
            w = (mode == kBlendNormal ? a : a + 1) * r;
            shift = 16;
            break;
        }
        // A ramp weight of 1 or less, negative ones included, leaves the pixel alone. A weight of
        // 1 would otherwise still lower d by 1 whenever f < d.
        if ((v == kRule || v == kRuleAlpha) && r <= 1) continue;
        for (size_t c = 0; c < 3; ++c) d[i + c] = static_cast<uint8_t>(d[i + c] + floorShift((f(i + c) - d[i + c]) * w, shift));
    }
}

// A case holds n bytes of destination, source and rule data. rampOpacity only builds the ramp,
// while position and vagueness go both to the ramp and to the rule kernels.
struct VariantCase {
    size_t n = 0, dstOffset = 0;
    int opacity = 0;
    int16_t rampOpacity = 256, position = 0, vagueness = 0;
    std::vector<uint8_t> dst, src, rule;
};

VariantCase MakeVariantCase(ByteSource& r, int opacity) {
    VariantCase c;
    // n is a multiple of 4, sometimes plus 1 to 3 bytes, so kernels also meet a partial pixel at
    // the end.
    c.n = 4 * static_cast<size_t>(r.Uniform(0, 67)) + (r.Uniform(0, 5) == 0 ? r.Uniform(1, 3) : 0);
    // The destination's offset moves in steps of 4 bytes, so kernels meet destinations at several
    // alignments.
    c.dstOffset = 4 * static_cast<size_t>(r.Uniform(0, 7));
    c.opacity = opacity;
    c.rampOpacity = static_cast<int16_t>(r.Uniform(0, 256));
    c.position = static_cast<int16_t>(r.Uniform(-50, 300));
    // About a third of the cases use vagueness 256, the ramp's hard-edge case.
    c.vagueness = static_cast<int16_t>(r.Uniform(0, 3) == 0 ? 256 : r.Uniform(0, 600));
    c.dst = r.Pixels(c.n);
    c.src = r.Pixels(c.n);
    c.rule = r.Pixels(c.n);
    return c;
}

std::vector<uint8_t> RunVariant(const BlendKernelTable& t, Variant v, int mode, const VariantCase& c) {
    // The source and the rule are placed at offsets other than the destination's, so the three
    // pointers differ in alignment.
    PlacedRow dst(c.dstOffset, c.n), src(4, c.n), rule(8, c.n);
    dst.Fill(c.dst);
    src.Fill(c.src);
    rule.Fill(c.rule);
    // g_AlphaRamp is global and the kernels read it, so it is rebuilt from the case before every
    // call; both sides of a comparison then see the same ramp.
    BuildAlphaRamp(c.rampOpacity, c.position, c.vagueness);
    CallVariant(t, v, mode, dst.data(), src.data(), rule.data(), c.opacity, c.position, c.vagueness, c.n);
    return std::vector<uint8_t>(dst.data(), dst.data() + c.n);
}

std::string Describe(Variant v, int mode, const VariantCase& c) {
    return std::string(BlendModeName(mode)) + " " + kVariantNames[v] + " o=" + std::to_string(c.opacity) +
           " n=" + std::to_string(c.n) + " dst%32=" + std::to_string(c.dstOffset);
}

::testing::AssertionResult SameBytes(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
    // Only the first differing byte is reported; both vectors hold n bytes.
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i])
            return ::testing::AssertionFailure() << "byte " << i << ": want " << int{want[i]} << " got " << int{got[i]};
    return ::testing::AssertionSuccess();
}

// Every mode and variant; the scaled variants at every opacity 0..255, the others at a stride.
template <class Body>
void ForEveryVariantCase(uint32_t seed, int rows, Body body) {
    ByteSource r(seed);
    for (int mode = 0; mode < kBlendModeCount; ++mode)
        for (int v = 0; v < kVariantCount; ++v) {
            const bool scaled = v == kPlainScaled || v == kAlphaScaled;
            for (int o = 0; o < 256; o += scaled ? 1 : 5)
                for (int k = 0; k < rows; ++k)
                    if (!body(static_cast<Variant>(v), mode, MakeVariantCase(r, o))) return;
        }
}

// The scalar generic kernels are the model that the SIMD tests compare against, so they are
// checked here against the formulas directly.
TEST_F(BlendTables, ModelVariantsMatchTheFormulas) {
    int failures = 0;
    ForEveryVariantCase(77, 1, [&](Variant v, int mode, const VariantCase& c) {
        std::vector<uint8_t> want = c.dst;
        BuildAlphaRamp(c.rampOpacity, c.position, c.vagueness);
        ExpectedVariant(v, mode, want, c.src, c.rule, c.opacity, c.n);
        const auto got = RunVariant(*GenericBlendKernelsFor(KernelIsa::kScalar), v, mode, c);
        EXPECT_TRUE(SameBytes(want, got)) << Describe(v, mode, c);
        if (want != got) ++failures;
        return failures < 10;
    });
}

// Each instance uses one ISA and is skipped when the processor lacks it.
class BlendSimd : public BlendTables, public ::testing::WithParamInterface<KernelIsa> {
protected:
    void SetUp() override {
        if (!HostSupportsIsa(GetParam())) GTEST_SKIP() << KernelIsaName(GetParam()) << " not available on this processor";
    }
};

// All (s, d) pairs in one row: source byte i >> 8, destination byte i & 255.
TEST_P(BlendSimd, EveryModeMatchesItsTableOverAllPairs) {
    // For every mode, the opaque plain kernel runs over all pairs at once; byte 0x1234 tests s =
    // 0x12 and d = 0x34.
    const BlendKernelTable& simd = *GenericBlendKernelsFor(GetParam());
    std::vector<uint8_t> src(65536), dst(65536);
    for (size_t i = 0; i < 65536; ++i) {
        src[i] = static_cast<uint8_t>(i >> 8);
        dst[i] = static_cast<uint8_t>(i & 255);
    }
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        std::vector<uint8_t> out = dst;
        simd.plain[2 * mode + 1](out.data(), src.data(), 256, out.size());
        int bad = 0;
        for (size_t i = 0; i < out.size() && bad < 5; ++i) {
            const int want = BlendFunction(mode, src[i], dst[i]);
            if (out[i] != want) {
                ++bad;
                ADD_FAILURE() << BlendModeName(mode) << " s=" << int{src[i]} << " d=" << int{dst[i]} << " table " << want
                              << " simd " << int{out[i]};
            }
        }
    }
}

TEST_P(BlendSimd, EveryVariantMatchesTheModel) {
    int failures = 0;
    // The seed differs by ISA, and the scalar run of the same case serves as the expected bytes.
    ForEveryVariantCase(static_cast<uint32_t>(GetParam()) + 11, 2, [&](Variant v, int mode, const VariantCase& c) {
        const auto want = RunVariant(*GenericBlendKernelsFor(KernelIsa::kScalar), v, mode, c);
        const auto got = RunVariant(*GenericBlendKernelsFor(GetParam()), v, mode, c);
        EXPECT_TRUE(SameBytes(want, got)) << Describe(v, mode, c);
        if (want != got) ++failures;
        return failures < 10;
    });
}

// Each instance is named after its ISA.
INSTANTIATE_TEST_SUITE_P(Isa, BlendSimd, ::testing::Values(KernelIsa::kSse2, KernelIsa::kAvx2),
                         [](const auto& info) { return std::string(KernelIsaName(info.param)); });

// ---- the kernel tables ---------------------------------------------------------------------------

// Which entries the pixel kernels carry out, and the slot call that gives their result.
struct PixelEntry {
    int mode;
    Variant variant;
    int slot;
};
// These are the 16 mode and variant pairs that the full tables hand to the pixel kernels.
const PixelEntry kPixelEntries[] = {
    {kBlendNormal, kPlainOpaque, kSlotRowCopy},          {kBlendNormal, kPlainScaled, kSlotRowLerpConst},
    {kBlendNormal, kAlphaOpaque, kSlotRowBlendSrcAlpha}, {kBlendNormal, kAlphaScaled, kSlotRowBlendSrcAlphaScaled},
    {kBlendAdd, kPlainOpaque, kSlotRowAddSaturate},      {kBlendAdd, kPlainScaled, kSlotRowAddScaled},
    {kBlendAdd, kAlphaOpaque, kSlotRowAddSrcAlpha},      {kBlendAdd, kAlphaScaled, kSlotRowAddSrcAlphaScaled},
    {kBlendSubtract, kPlainOpaque, kSlotRowSubtract},    {kBlendMultiply, kPlainOpaque, kSlotRowMultiply},
    {kBlendScreen, kPlainOpaque, kSlotRowScreen},        {kBlendScreen, kPlainScaled, kSlotRowScreenScaled},
    {kBlendLighten, kPlainOpaque, kSlotRowMax},          {kBlendDarken, kPlainOpaque, kSlotRowMin},
    {kBlendLinearBurn, kPlainOpaque, kSlotRowLinearBurn}, {kBlendLinearLight, kPlainOpaque, kSlotRowLinearLight},
};

// Slots without an opacity parameter are called without one.
void CallPixelSlot(int slot, uint8_t* dst, const uint8_t* src, int o, size_t n) {
    const PixelKernelTable& k = g_PixelKernels;
    switch (slot) {
    case kSlotRowCopy: return k.RowCopy(dst, src, n);
    case kSlotRowLerpConst: return k.RowLerpConst(dst, src, o, n);
    case kSlotRowBlendSrcAlpha: return k.RowBlendSrcAlpha(dst, src, n);
    case kSlotRowBlendSrcAlphaScaled: return k.RowBlendSrcAlphaScaled(dst, src, o, n);
    case kSlotRowAddSaturate: return k.RowAddSaturate(dst, src, n);
    case kSlotRowAddScaled: return k.RowAddScaled(dst, src, o, n);
    case kSlotRowAddSrcAlpha: return k.RowAddSrcAlpha(dst, src, o, n);
    case kSlotRowAddSrcAlphaScaled: return k.RowAddSrcAlphaScaled(dst, src, o, n);
    case kSlotRowSubtract: return k.RowSubtract(dst, src, n);
    case kSlotRowMultiply: return k.RowMultiply(dst, src, n);
    case kSlotRowScreen: return k.RowScreen(dst, src, n);
    case kSlotRowScreenScaled: return k.RowScreenScaled(dst, src, o, n);
    case kSlotRowMax: return k.RowMax(dst, src, n);
    case kSlotRowMin: return k.RowMin(dst, src, n);
    case kSlotRowLinearBurn: return k.RowLinearBurn(dst, src, n);
    case kSlotRowLinearLight: return k.RowLinearLight(dst, src, n);
    }
}

// For both pixel-kernel tiers, each of the 16 entries must give the same bytes as its pixel slot
// under every supported ISA. Position and vagueness are passed as 0, since the plain and alpha
// variants take neither.
TEST_F(BlendTables, PixelKernelEntriesFollowTheInstalledTier) {
    ByteSource r(3);
    for (bool sse : {false, true}) {
        SelectPixelKernels(sse, sse);
        for (KernelIsa isa : {KernelIsa::kScalar, KernelIsa::kSse2, KernelIsa::kAvx2}) {
            if (!HostSupportsIsa(isa)) continue;
            const BlendKernelTable& table = *BlendKernelsFor(isa);
            for (const PixelEntry& e : kPixelEntries)
                for (int k = 0; k < 20; ++k) {
                    VariantCase c = MakeVariantCase(r, r.Uniform(0, 255));
                    std::vector<uint8_t> want = c.dst;
                    CallPixelSlot(e.slot, want.data(), c.src.data(), c.opacity, c.n);
                    std::vector<uint8_t> got = c.dst;
                    CallVariant(table, e.variant, e.mode, got.data(), c.src.data(), c.rule.data(), c.opacity, 0, 0, c.n);
                    EXPECT_EQ(want, got) << Describe(e.variant, e.mode, c);
                }
            // Normal's rule entry at opacity 256 is the ramp blend.
            VariantCase c = MakeVariantCase(r, 256);
            BuildAlphaRamp(256, c.position, c.vagueness);
            std::vector<uint8_t> want = c.dst, got = c.dst;
            g_PixelKernels.RowRampBlend(want.data(), c.src.data(), c.rule.data(), c.position, c.vagueness, c.n);
            table.rule[1](got.data(), c.src.data(), c.rule.data(), c.position, c.vagueness, c.n);
            EXPECT_EQ(want, got);
        }
    }
    // The other tests expect the default tier, so it is put back.
    SelectPixelKernels(false, false);
}

// The full tables may differ from the generic ones only in the 16 pixel entries and Normal's
// rule[1]. Rule-alpha is never replaced.
TEST_F(BlendTables, OtherEntriesAreTheModesOwnLoops) {
    for (KernelIsa isa : {KernelIsa::kScalar, KernelIsa::kSse2, KernelIsa::kAvx2}) {
        if (!HostSupportsIsa(isa)) continue;
        const BlendKernelTable& full = *BlendKernelsFor(isa);
        const BlendKernelTable& generic = *GenericBlendKernelsFor(isa);
        int pixelEntries = 0;
        for (int i = 0; i < kBlendKernelEntries; ++i) {
            pixelEntries += full.plain[i] != generic.plain[i];
            pixelEntries += full.alpha[i] != generic.alpha[i];
            pixelEntries += full.rule[i] != generic.rule[i];
            EXPECT_EQ(full.ruleAlpha[i], generic.ruleAlpha[i]);
            // i | 1 and i & ~1 are the odd and even entries of one mode, so a mode's rule-alpha
            // pair holds one loop twice.
            EXPECT_EQ(full.ruleAlpha[i | 1], full.ruleAlpha[i & ~1]);
            if (i >= 2) {
                // Normal (i < 2) is left out, because its odd rule entry is the ramp blend.
                EXPECT_EQ(full.rule[i | 1], full.rule[i & ~1]);
            }
        }
        // The 1 counts Normal's rule[1].
        EXPECT_EQ(pixelEntries, static_cast<int>(std::size(kPixelEntries)) + 1);
    }
}

}  // namespace
