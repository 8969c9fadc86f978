// Pixel-row kernels: processor detection and tier choice, each tier's model against the formulas
// (worked out here byte by byte, with the bytes the vector steps cover computed separately), and
// every SIMD table against its model over random rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "render/blend_kernels.h"
#include "render/pixel_kernels.h"
#include "tests/render/kernel_test_util.h"

namespace {

using kerneltest::ByteSource;
using kerneltest::PlacedRow;

// ---- processor detection and tier ---------------------------------------------------------------

struct FakeCpu {
    // Leaves 0 and 0x80000000 report these values in their first register as the highest standard
    // and extended leaf, and the decoder must not ask for a leaf above them.
    static inline uint32_t maxLeaf = 1, maxExtLeaf = 0x80000001u;
    static inline CpuidRegs leaf1, ext1;
    // Every leaf passed to Query is appended here, so a test can count which leaves the decoder
    // actually read.
    static inline std::vector<uint32_t> asked;
    // Stands in for the CPUID instruction: only leaves 0, 1, 0x80000000 and 0x80000001 answer, and
    // any other leaf returns all-zero registers.
    static CpuidRegs Query(uint32_t leaf) {
        asked.push_back(leaf);
        if (leaf == 0) return {maxLeaf, 0, 0, 0};
        if (leaf == 1) return leaf1;
        if (leaf == 0x80000000u) return {maxExtLeaf, 0, 0, 0};
        if (leaf == 0x80000001u) return ext1;
        return {};
    }
    // Restores the static state shared by the tests, which run in one process. Leaf 1 and
    // 0x80000001 get a bit for each of the eleven flags the first test expects, and both maximum
    // leaves are high enough to reach them.
    static void Reset() {
        maxLeaf = 1;
        maxExtLeaf = 0x80000001u;
        leaf1 = {0, 0, (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20), (1u << 23) | (1u << 25) | (1u << 26)};
        ext1 = {0, 0, (1u << 6) | (1u << 11), (1u << 31) | (1u << 30)};
        asked.clear();
    }
};

// With the leaf registers from Reset every decoded flag is 1; the second half then sets one bit
// per register, so each flag is shown to follow only its own bit (leaf 1 EDX bit 25 gives SSE
// alone, ECX bit 9 gives SSSE3 alone, extended EDX bit 30 gives the 3DNow extensions alone).
TEST(CpuFeatures, DecodesEveryFlagFromItsBit) {
    FakeCpu::Reset();
    const CpuFeatures f = DecodeCpuFeatures(true, FakeCpu::Query);
    EXPECT_EQ(f.mmx, 1);
    EXPECT_EQ(f.sse, 1);
    EXPECT_EQ(f.sse2, 1);
    EXPECT_EQ(f.sse3, 1);
    EXPECT_EQ(f.ssse3, 1);
    EXPECT_EQ(f.sse41, 1);
    EXPECT_EQ(f.sse42, 1);
    EXPECT_EQ(f.amd3dnow, 1);
    EXPECT_EQ(f.amd3dnowExt, 1);
    EXPECT_EQ(f.sse4a, 1);
    EXPECT_EQ(f.xop, 1);

    FakeCpu::leaf1.edx = 1u << 25;  // SSE only
    FakeCpu::leaf1.ecx = 1u << 9;
    FakeCpu::ext1 = {0, 0, 0, 1u << 30};
    const CpuFeatures g = DecodeCpuFeatures(true, FakeCpu::Query);
    EXPECT_EQ(g.mmx, 0);
    EXPECT_EQ(g.sse, 1);
    EXPECT_EQ(g.sse2, 0);
    EXPECT_EQ(g.ssse3, 1);
    EXPECT_EQ(g.sse3, 0);
    EXPECT_EQ(g.amd3dnow, 0);
    EXPECT_EQ(g.amd3dnowExt, 1);
}

// A highest leaf of 0 hides leaf 1, and a highest extended leaf of 0x80000000 hides 0x80000001;
// the decoder must report their flags as 0 without querying them.
TEST(CpuFeatures, LeavesAreReadOnlyWhenReported) {
    FakeCpu::Reset();
    FakeCpu::maxLeaf = 0;
    FakeCpu::maxExtLeaf = 0x80000000u;
    const CpuFeatures f = DecodeCpuFeatures(true, FakeCpu::Query);
    EXPECT_EQ(f.sse, 0);
    EXPECT_EQ(f.amd3dnow, 0);
    EXPECT_EQ(std::count(FakeCpu::asked.begin(), FakeCpu::asked.end(), 1u), 0);
    EXPECT_EQ(std::count(FakeCpu::asked.begin(), FakeCpu::asked.end(), 0x80000001u), 0);

    // The first argument is false, so the decoder must not call Query at all and must leave every
    // flag 0.
    FakeCpu::Reset();
    const CpuFeatures none = DecodeCpuFeatures(false, FakeCpu::Query);
    EXPECT_TRUE(FakeCpu::asked.empty());
    EXPECT_EQ(none.sse2, 0);
}

// Tier 3 needs the SSE2 flag together with the SSE2 switch, even when the SSE switch is off. Tier
// 2 needs the SSE flag and the SSE switch. Anything else falls back to tier 1.
TEST(CpuFeatures, TierFollowsFlagsAndSwitches) {
    CpuFeatures none, sseOnly, both;
    sseOnly.sse = 1;
    both.sse = both.sse2 = 1;
    struct Case { const CpuFeatures* f; bool sse, sse2; int tier; };
    const Case cases[] = {
        {&none, true, true, 1},     // no CPUID: no flags
        {&both, false, false, 1},   // SSE switched off
        {&sseOnly, true, true, 2},  // SSE2 flag missing
        {&both, true, false, 2},
        {&both, false, true, 3},    // the SSE2 switch alone is enough
        {&both, true, true, 3},
    };
    // The streamed switches name the failing case, since the table rows carry no labels.
    for (const Case& c : cases) EXPECT_EQ(ChoosePixelKernelTier(*c.f, c.sse, c.sse2), c.tier) << c.sse << c.sse2;
}

// Only x86-64 builds run the checks. Detection must return the global g_CpuFeatures itself, not a
// copy, so the test compares addresses.
TEST(CpuFeatures, HostIsDetected) {
#if defined(__x86_64__)
    EXPECT_TRUE(HasCpuid());
    const CpuFeatures& f = DetectCpuFeatures();
    EXPECT_EQ(f.sse2, 1);  // part of x86-64
    EXPECT_EQ(&f, &g_CpuFeatures);
#endif
}

// Reads both tables as kPixelKernelSlotCount function pointers laid end to end and compares them
// entry by entry. This holds only while the table consists of exactly that many pointers of one
// size.
bool SameTable(const PixelKernelTable& a, const PixelKernelTable& b) {
    using Fn = void (*)();
    const auto* pa = reinterpret_cast<const Fn*>(&a);
    const auto* pb = reinterpret_cast<const Fn*>(&b);
    return std::equal(pa, pa + kPixelKernelSlotCount, pb);
}

// Switching both options off must install tier 1 from the host's best instruction set. The copy in
// g_PixelKernels must match the table PixelKernelsFor returns, pointer for pointer.
TEST(SelectPixelKernels, InstallsTheTierInTheHostsBestSetAndCanRunAgain) {
    const int tierOff = SelectPixelKernels(false, false);
    EXPECT_EQ(tierOff, 1);
    EXPECT_EQ(g_PixelKernelTier, 1);
    EXPECT_FALSE(g_SseSwitchActive);
    EXPECT_TRUE(SameTable(g_PixelKernels, *PixelKernelsFor(1, BestHostIsa())));

    const int tierOn = SelectPixelKernels(true, true);
    // With both switches on, the tier depends on the host, so the expectation is recomputed from
    // the detected flags rather than fixed.
    EXPECT_EQ(tierOn, ChoosePixelKernelTier(g_CpuFeatures, true, true));
    EXPECT_EQ(g_SseSwitchActive, g_CpuFeatures.sse == 1);
    EXPECT_TRUE(SameTable(g_PixelKernels, *PixelKernelsFor(tierOn, BestHostIsa())));
    // A second selection with the same switches gives the same tier, so selection can be repeated.
    EXPECT_EQ(SelectPixelKernels(true, true), tierOn);
    // Tiers 2 and 3 install the same routines; tier 1 differs.
    for (KernelIsa isa : {KernelIsa::kScalar, KernelIsa::kSse2, KernelIsa::kAvx2}) {
        // PixelKernelsFor can return null for an instruction set that has no tables, and such sets
        // are skipped.
        if (!PixelKernelsFor(2, isa)) continue;
        EXPECT_TRUE(SameTable(*PixelKernelsFor(2, isa), *PixelKernelsFor(3, isa)));
        EXPECT_FALSE(SameTable(*PixelKernelsFor(1, isa), *PixelKernelsFor(2, isa)));
    }
    // Leaves the global table at tier 1, the state the first call set up.
    SelectPixelKernels(false, false);
}

// ---- one call of any slot -------------------------------------------------------------------------

struct Params {
    // t is the opacity, 0..256 as MakeCase draws it, and t2 is the second opacity used only by
    // RowAlphaOverBothScaled. position and vagueness feed the rule ramp of slot 7.
    int t = 0, t2 = 0, position = 0, vagueness = 0;
    uint32_t value = 0;
    size_t rowPixels = 0;  // slot 21: source row length in pixels
};

// One call: n is the byte count (slot 21: the pixel count). aux is the rule row (slot 7) or the second
// source b (slot 8).
void CallSlot(const PixelKernelTable& k, int slot, uint8_t* dst, const uint8_t* src, const uint8_t* aux,
              const Params& p, size_t n) {
    // Maps a slot index to its table member with the matching arguments. A slot outside the listed
    // constants makes no call.
    switch (slot) {
    case kSlotRowZero: return k.RowZero(dst, n);
    case kSlotRowFill8: return k.RowFill8(dst, n, p.value);
    case kSlotRowFill32: return k.RowFill32(dst, n, p.value);
    case kSlotRowCopy: return k.RowCopy(dst, src, n);
    case kSlotRowLerpConst: return k.RowLerpConst(dst, src, p.t, n);
    case kSlotRowBlendSrcAlpha: return k.RowBlendSrcAlpha(dst, src, n);
    case kSlotRowBlendSrcAlphaScaled: return k.RowBlendSrcAlphaScaled(dst, src, p.t, n);
    case kSlotRowRampBlend: return k.RowRampBlend(dst, src, aux, p.position, p.vagueness, n);
    case kSlotRowCrossfade: return k.RowCrossfade(dst, src, aux, p.t, n);
    case kSlotRowAddSaturate: return k.RowAddSaturate(dst, src, n);
    case kSlotRowAddScaled: return k.RowAddScaled(dst, src, p.t, n);
    case kSlotRowAddSrcAlpha: return k.RowAddSrcAlpha(dst, src, p.t, n);
    case kSlotRowAddSrcAlphaScaled: return k.RowAddSrcAlphaScaled(dst, src, p.t, n);
    case kSlotRowSubtract: return k.RowSubtract(dst, src, n);
    case kSlotRowMultiply: return k.RowMultiply(dst, src, n);
    case kSlotRowScreen: return k.RowScreen(dst, src, n);
    case kSlotRowScreenScaled: return k.RowScreenScaled(dst, src, p.t, n);
    case kSlotRowMax: return k.RowMax(dst, src, n);
    case kSlotRowMin: return k.RowMin(dst, src, n);
    case kSlotRowLinearBurn: return k.RowLinearBurn(dst, src, n);
    case kSlotRowLinearLight: return k.RowLinearLight(dst, src, n);
    case kSlotRowAverage2x2: return k.RowAverage2x2(dst, src, p.rowPixels, n);
    case kSlotRowAlphaOver: return k.RowAlphaOver(dst, src, n);
    case kSlotRowAlphaOverScaled: return k.RowAlphaOverScaled(dst, src, p.t, n);
    case kSlotRowAlphaOverBoth: return k.RowAlphaOverBoth(dst, src, p.t, n);
    case kSlotRowAlphaOverBothScaled: return k.RowAlphaOverBothScaled(dst, src, p.t, p.t2, n);
    }
}

// A random call of a slot at opacity t: a row of 0..67 pixels (byte slots sometimes with 1..3 extra
// bytes), the destination 0 or 4 mod 8 (any multiple of 4 mod 32, now and then not 4-aligned).
struct Case {
    int slot = 0;
    size_t n = 0;
    // Offsets are the row's distance from the 64-byte boundary of its own PlacedRow. The byte
    // counts are the sizes of dst, src and aux.
    size_t dstOffset = 0, srcOffset = 0, auxOffset = 0;
    size_t dstBytes = 0, srcBytes = 0, auxBytes = 0;
    Params p;
    std::vector<uint8_t> dst, src, aux;
    // Ramp parameters for slot 7 (the ramp is rebuilt from them before each run).
    int16_t rampOpacity = 256;
};

// Draws a rule position for the ramp. One time in six it is any int16 value, one in six an int16
// extreme, and otherwise a value near the 0..255 range of rule bytes.
int16_t PickRulePosition(ByteSource& r) {
    switch (r.Uniform(0, 5)) {
    case 0: return static_cast<int16_t>(r.Uniform(-32768, 32767));
    case 1: return static_cast<int16_t>(r.Uniform(0, 1) ? 32767 : -32768);
    default: return static_cast<int16_t>(r.Uniform(-300, 600));
    }
}
// Draws a vagueness value, with 256 and 0 each drawn one time in seven, a full int16 value one
// time in seven, and otherwise a value mostly within 0..600.
int16_t PickVagueness(ByteSource& r) {
    switch (r.Uniform(0, 6)) {
    case 0: return 256;
    case 1: return 0;
    case 2: return static_cast<int16_t>(r.Uniform(-32768, 32767));
    default: return static_cast<int16_t>(r.Uniform(-20, 600));
    }
}

Case MakeCase(ByteSource& r, int slot, int t) {
    Case c;
    c.slot = slot;
    // Row length of 0..67 pixels, so empty rows, single pixels and rows longer than several vector
    // steps all occur.
    const size_t pixels = static_cast<size_t>(r.Uniform(0, 67));
    const bool bytewise = slot != kSlotRowAverage2x2;
    // Slot 21 takes a pixel count. Every other slot takes bytes, and one call in six adds 1..3
    // bytes past the last whole pixel to exercise partial-pixel tails.
    c.n = slot == kSlotRowAverage2x2 ? pixels : 4 * pixels + (bytewise && r.Uniform(0, 5) == 0 ? r.Uniform(1, 3) : 0);
    // One destination in sixteen sits 1..3 bytes past the boundary and so is not 4-aligned. The
    // rest sit at a multiple of 4 from 0 to 28.
    c.dstOffset = r.Uniform(0, 15) == 0 ? static_cast<size_t>(r.Uniform(1, 3)) : 4 * static_cast<size_t>(r.Uniform(0, 7));
    // One source in eight is shifted by one byte, so the kernels also meet unaligned source
    // addresses.
    c.srcOffset = 4 * static_cast<size_t>(r.Uniform(0, 7)) + (r.Uniform(0, 7) == 0 ? 1 : 0);
    c.auxOffset = 4 * static_cast<size_t>(r.Uniform(0, 7));
    c.p.t = t;
    // One time in four t2 is an end value, 0 or 256; otherwise it is uniform over 0..256.
    c.p.t2 = r.Uniform(0, 3) == 0 ? (r.Uniform(0, 1) ? 256 : 0) : r.Uniform(0, 256);
    // uniform_int_distribution<int> cannot reach past INT_MAX, so a 31-bit draw is doubled and a
    // random low bit is added, covering every 32-bit fill value.
    c.p.value = static_cast<uint32_t>(r.Uniform(0, 0x7FFFFFFF)) * 2u + static_cast<uint32_t>(r.Uniform(0, 1));
    c.p.position = PickRulePosition(r);
    c.p.vagueness = PickVagueness(r);
    c.rampOpacity = static_cast<int16_t>(r.Uniform(0, 256));
    // Slot 21 writes one output pixel per input pair, so its destination is `pixels` whole pixels
    // and ignores n's byte meaning.
    c.dstBytes = slot == kSlotRowAverage2x2 ? 4 * pixels : c.n;
    if (slot == kSlotRowAverage2x2) {
        // The source row stride is at least twice the output width plus 0..5 spare pixels. The
        // source holds a full first row plus 2 x pixels pixels of the second; for example, pixels
        // = 3 and stride 8 give 32 + 24 = 56 bytes, and the last byte read is 32 + 16 + 3 + 4 =
        // 55.
        c.p.rowPixels = 2 * pixels + static_cast<size_t>(r.Uniform(0, 5));
        c.srcBytes = 4 * c.p.rowPixels + 8 * pixels;
    } else {
        c.srcBytes = c.n;
    }
    c.auxBytes = c.n;
    c.dst = r.Pixels(c.dstBytes);
    c.src = r.Pixels(c.srcBytes);
    c.aux = r.Pixels(c.auxBytes);
    return c;
}

// g_AlphaRamp is global, and each case has its own ramp parameters. Both the kernel run and the
// formula run rebuild it, so each reads the ramp of the case in hand.
void PrepareRamp(const Case& c) {
    if (c.slot == kSlotRowRampBlend)
        BuildAlphaRamp(c.rampOpacity, static_cast<int16_t>(c.p.position), static_cast<int16_t>(c.p.vagueness));
}

// Runs the case through a table; returns the destination allocation (guard bytes and row).
std::vector<uint8_t> RunCase(const PixelKernelTable& k, const Case& c) {
    // Each buffer ends at its allocation end, so a kernel that reads or writes past n bytes
    // touches memory outside the allocation.
    PlacedRow dst(c.dstOffset, c.dstBytes), src(c.srcOffset, c.srcBytes), aux(c.auxOffset, c.auxBytes);
    dst.Fill(c.dst);
    src.Fill(c.src);
    aux.Fill(c.aux);
    PrepareRamp(c);
    CallSlot(k, c.slot, dst.data(), src.data(), aux.data(), c.p, c.n);
    // Returning the guard bytes too means a write before the row shows up as a byte mismatch.
    return dst.All();
}

// The dst%32 label prints dstOffset. That equals the address mod 32 because PlacedRow's base is
// 64-aligned and the offset stays below 32.
std::string Describe(const Case& c, int tier) {
    return std::string(PixelKernelSlotName(c.slot)) + " tier " + std::to_string(tier) + " t=" + std::to_string(c.p.t) +
           " t2=" + std::to_string(c.p.t2) + " n=" + std::to_string(c.n) + " dst%32=" + std::to_string(c.dstOffset) +
           " p=" + std::to_string(c.p.position) + " v=" + std::to_string(c.p.vagueness);
}

::testing::AssertionResult SameBytes(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
    // Reports only the first differing byte. Its index counts from the allocation start, so
    // subtract dstOffset to get the row byte.
    if (want.size() != got.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] != got[i])
            return ::testing::AssertionFailure() << "byte " << i << ": want " << int{want[i]} << " got " << int{got[i]};
    }
    return ::testing::AssertionSuccess();
}

// ---- the formulas, byte by byte -------------------------------------------------------------------

// Bytes [lead, pairsEnd) of a row are covered by vector steps: pairs of pixels from the row start, or
// for tier 2's slots 4 to 6 from after the leading single pixels that bring the destination address
// to a multiple of 8.
struct Coverage {
    size_t lead = 0, pairsEnd = 0;
};
// For tier 2's slots 4 to 6, an address that is not 4-aligned can never reach a multiple of 8, so
// every whole pixel is a lead pixel and nothing is covered. At 4 mod 8, one lead pixel aligns it.
// For example, n = 27 at 4 mod 8 gives lead 4 and pairsEnd 4 + 16 = 20; at 0 mod 8 it gives lead 0
// and pairsEnd 24.
Coverage VectorCoverage(int tier, int slot, uintptr_t dstAddress, size_t n) {
    Coverage c;
    const bool leads = tier == 2 && (slot == kSlotRowLerpConst || slot == kSlotRowBlendSrcAlpha ||
                                     slot == kSlotRowBlendSrcAlphaScaled);
    if (leads) {
        if (dstAddress % 4 != 0) c.lead = n / 4 * 4;  // never reaches a multiple of 8
        else if (dstAddress % 8 == 4 && n >= 4) c.lead = 4;
    }
    c.pairsEnd = c.lead + (n - c.lead) / 8 * 8;
    return c;
}

// The arithmetic shift rounds toward minus infinity, so -1 >> 8 is -1, not 0. The formulas depend
// on this for negative differences.
int64_t FloorShift(int64_t x, int bits) { return x >> bits; }
// Keeps the low byte, just as storing the value into a uint8_t would.
uint8_t B(int64_t v) { return static_cast<uint8_t>(v & 0xFF); }

// Expected destination bytes of one call (dst holds the row's input and receives the result).
void Expected(int tier, const Case& c, uintptr_t dstAddress, std::vector<uint8_t>& d) {
    const std::vector<uint8_t>& s = c.src;
    const std::vector<uint8_t>& x = c.aux;
    const size_t n = c.n;
    const int64_t t = c.p.t;
    const Coverage cov = VectorCoverage(tier, c.slot, dstAddress, n);
    auto covered = [&](size_t i) { return i >= cov.lead && i < cov.pairsEnd; };
    const size_t wholeBytes = n / 4 * 4;
    // Moves from toward to by w/256, rounding down. For example, from 100, to 0 and w 128 give 100
    // + floor(-12800 / 256) = 50.
    auto lerp = [](int64_t from, int64_t to, int64_t w) { return from + FloorShift((to - from) * w, 8); };
    // Moves dv toward the saturated sum min(255, dv + sv) by w/256, so the result never exceeds
    // 255.
    auto addWeighted = [&](int64_t dv, int64_t sv, int64_t w) { return dv + FloorShift((std::min<int64_t>(255, dv + sv) - dv) * w, 8); };

    switch (c.slot) {
    case kSlotRowZero: std::fill(d.begin(), d.begin() + n, 0); return;
    case kSlotRowFill8: std::fill(d.begin(), d.begin() + n, B(c.p.value)); return;
    case kSlotRowFill32:
        // The 32-bit value is written little-endian, one copy per whole pixel, and trailing
        // partial-pixel bytes stay as they were.
        for (size_t i = 0; i < wholeBytes; ++i) d[i] = B(c.p.value >> (8 * (i % 4)));
        return;
    case kSlotRowCopy: std::copy(s.begin(), s.begin() + n, d.begin()); return;
    case kSlotRowLerpConst:
    case kSlotRowCrossfade: {
        const bool fade = c.slot == kSlotRowCrossfade;
        for (size_t i = 0; i < n; ++i) {
            const int64_t from = fade ? s[i] : d[i], to = fade ? x[i] : s[i];
            // At t = 128 the vector steps average the two bytes: tier 1 halves each first, tier 2
            // rounds the sum up. For example, 3 and 5 give 1 + 2 = 3 in tier 1 and 9 >> 1 = 4 in
            // tier 2; the lerp elsewhere gives 3 + floor(2 x 128 / 256) = 4.
            if (covered(i) && t == 128) d[i] = B(tier == 1 ? (from >> 1) + (to >> 1) : (from + to + 1) >> 1);
            else d[i] = B(lerp(from, to, t));
        }
        return;
    }
    case kSlotRowBlendSrcAlpha:
    case kSlotRowBlendSrcAlphaScaled: {
        const bool scaled = c.slot == kSlotRowBlendSrcAlphaScaled;
        // Covered pixels blend all four bytes, the alpha byte included, while lead and trailing
        // single pixels keep the destination alpha.
        for (size_t i = 0; i < wholeBytes; i += 4) {
            const int64_t a = s[i + 3];
            const int64_t k = scaled ? (t * a) >> 8 : a;  // slot 5 is slot 6 with k = A
            for (int ch = 0; ch < 4; ++ch) {
                const int64_t dv = d[i + ch], sv = s[i + ch];
                // The pairs blend all four bytes in one rounding step; single pixels keep D, and slot
                // 6 uses the pairs' formula for them too (slot 5 the reference).
                if (covered(i)) d[i + ch] = B((sv * (k + 1) + dv * (256 - k)) >> 8);
                else if (ch < 3) d[i + ch] = B(scaled ? (sv * (k + 1) + dv * (256 - k)) >> 8 : lerp(dv, sv, k + 1));
            }
        }
        return;
    }
    case kSlotRowRampBlend: {
        // Moves the destination toward the source by r/256, with the floor applied to d - s. For
        // example, d = 0, s = 255 and r = 128 give 0 - floor(-32640 / 256) = 128, which is
        // ceil(255 r / 256).
        auto rampStep = [](int64_t dv, int64_t sv, int64_t r) { return dv - FloorShift((dv - sv) * r, 8); };
        for (size_t i = 0; i < wholeBytes; i += 4) {
            // The ramp is indexed by the first byte of each rule pixel. A ramp value of 0 or 1
            // leaves the pixel unchanged, and alpha is never written.
            const int64_t r = g_AlphaRamp[x[i]];
            if (r > 1)
                for (int ch = 0; ch < 3; ++ch) d[i + ch] = B(rampStep(d[i + ch], s[i + ch], r));
        }
        return;
    }
    case kSlotRowAddSaturate:
        for (size_t i = 0; i < n; ++i) d[i] = B(std::min(255, d[i] + s[i]));
        return;
    case kSlotRowAddScaled:
        for (size_t i = 0; i < n; ++i)
            d[i] = B(tier == 1 && covered(i) ? std::min<int64_t>(255, d[i] + ((s[i] * t) >> 8)) : addWeighted(d[i], s[i], t));
        return;
    case kSlotRowAddSrcAlpha:
    case kSlotRowAddSrcAlphaScaled:
        for (size_t i = 0; i < wholeBytes; i += 4) {
            // Slot 11 weighs by A + 1, from 1 to 256, so an opaque source adds fully. Slot 12
            // scales that weight by t/256. Alpha bytes stay as they were.
            const int64_t a1 = s[i + 3] + 1;
            const int64_t w = c.slot == kSlotRowAddSrcAlpha ? a1 : (a1 * t) >> 8;
            for (int ch = 0; ch < 3; ++ch) d[i + ch] = B(addWeighted(d[i + ch], s[i + ch], w));
        }
        return;
    case kSlotRowSubtract:
        // The result is source minus destination, clamped at 0, not destination minus source.
        for (size_t i = 0; i < n; ++i) d[i] = B(std::max(0, s[i] - d[i]));
        return;
    case kSlotRowMultiply:
        for (size_t i = 0; i < n; ++i)
            d[i] = B(tier == 1 && i >= wholeBytes ? s[i] * d[i] / 255 : (d[i] * (s[i] + 1)) >> 8);
        return;
    case kSlotRowScreen:
        for (size_t i = 0; i < n; ++i)
            d[i] = B(s[i] + d[i] - (tier == 1 && !covered(i) ? s[i] * d[i] / 255 : (d[i] * (s[i] + 1)) >> 8));
        return;
    case kSlotRowScreenScaled:
        for (size_t i = 0; i < n; ++i) {
            // The exact screen value is reached by a t/256 step that rounds the move up. For
            // example, d = 0, s = 255 and t = 256 give 0 - ((-65280 + 255) >> 8) = 255, and t = 0
            // leaves d unchanged.
            const int64_t screen = s[i] + d[i] - s[i] * d[i] / 255;
            d[i] = B(d[i] - ((t * (d[i] - screen) + 255) >> 8));
        }
        return;
    case kSlotRowMax:
        for (size_t i = 0; i < n; ++i) d[i] = std::max(d[i], s[i]);
        return;
    case kSlotRowMin:
        for (size_t i = 0; i < n; ++i) d[i] = std::min(d[i], s[i]);
        return;
    case kSlotRowLinearBurn:
        for (size_t i = 0; i < n; ++i) d[i] = B(std::max(0, s[i] + d[i] - 255));
        return;
    case kSlotRowLinearLight:
        // 2s + d - 256 clamped to 0..255, so a source of 128 leaves the destination, and 0 or 255
        // darken or lighten by up to 256.
        for (size_t i = 0; i < n; ++i) d[i] = B(std::min(255, std::max(0, 2 * s[i] + d[i] - 256)));
        return;
    case kSlotRowAverage2x2: {
        const size_t next = 4 * c.p.rowPixels;
        for (size_t px = 0; px < n; ++px)
            for (size_t ch = 0; ch < 4; ++ch) {
                const size_t j = 8 * px + ch;
                // Output pixel px averages source pixels 2px and 2px + 1 in the first row with the
                // same pair one stride later, dropping the remainder of the sum / 4.
                d[4 * px + ch] = B((s[j] + s[j + 4] + s[next + j] + s[next + j + 4]) >> 2);
            }
        return;
    }
    case kSlotRowAlphaOver:
    case kSlotRowAlphaOverBoth:
        for (size_t i = 0; i < wholeBytes; i += 4) {
            const int64_t a = s[i + 3];
            // Slot 24 scales the destination alpha by t before compositing. O is the usual over
            // alpha, and with O = 0 the weight is 0, so the division is never by zero. For
            // example, D = 0 and A = 128 give O = 128 and weight 256, so the colour becomes the
            // source.
            const int64_t da = c.slot == kSlotRowAlphaOver ? d[i + 3] : ((d[i + 3] * t) >> 8) & 0xFF;
            const int64_t o = (da + a - da * a / 255) & 0xFF;
            const int64_t w = o == 0 ? 0 : 256 * a / o;
            for (int ch = 0; ch < 3; ++ch) d[i + ch] = B(lerp(d[i + ch], s[i + ch], w));
            d[i + 3] = B(o);
        }
        return;
    case kSlotRowAlphaOverScaled:
        for (size_t i = 0; i < wholeBytes; i += 4) {
            const int64_t a = s[i + 3], da = d[i + 3];
            // The source's share of the alpha is scaled by t. The colour weight, in 1/65536 units,
            // is capped at 65536, so a colour can reach the source but never go past it.
            const int64_t o = (da + (((a - da * a / 255) * t) >> 8)) & 0xFF;
            const int64_t w = std::min<int64_t>((o == 0 ? 0 : 256 * a / o) * t, 65536);
            for (int ch = 0; ch < 3; ++ch) d[i + ch] = B(d[i + ch] + FloorShift((s[i + ch] - d[i + ch]) * w, 16));
            d[i + 3] = B(o);
        }
        return;
    case kSlotRowAlphaOverBothScaled:
        for (size_t i = 0; i < wholeBytes; i += 4) {
            const int64_t a = s[i + 3], t2 = c.p.t2;
            const int64_t da = ((d[i + 3] * t) >> 8) & 0xFF;
            // The result alpha mixes the t-scaled destination alpha with the source scaled by t2.
            // Each colour step is floor(diff x t2 / 256) x A / (O + 1), with the division
            // truncating toward zero, and it is clamped to diff so it stops at the source.
            const int64_t o = (da + (((a - (((a + 1) * da) >> 8)) * t2) >> 8)) & 0xFF;
            for (int ch = 0; ch < 3; ++ch) {
                const int64_t diff = s[i + ch] - d[i + ch];
                int64_t step = (FloorShift(diff * t2, 8) * a) / (o + 1);
                step = diff < 0 ? std::max(step, diff) : std::min(step, diff);
                d[i + ch] = B(d[i + ch] + step);
            }
            d[i + 3] = B(o);
        }
        return;
    }
}

// Runs the case through the formulas at the address the placed row would have.
std::vector<uint8_t> RunExpected(int tier, const Case& c) {
    // This row exists only to learn the address the kernel call would see. The same offset from a
    // 64-aligned base gives the same address mod 64, which is all VectorCoverage looks at.
    PlacedRow dst(c.dstOffset, c.dstBytes);
    dst.Fill(c.dst);
    std::vector<uint8_t> all = dst.All();
    std::vector<uint8_t> row(c.dst);
    PrepareRamp(c);
    Expected(tier, c, reinterpret_cast<uintptr_t>(dst.data()), row);
    // The computed row is laid over a copy of the allocation at dstOffset, so the expected guard
    // bytes are the fill pattern, and any kernel write to them fails the comparison.
    std::copy(row.begin(), row.end(), all.begin() + static_cast<std::ptrdiff_t>(c.dstOffset));
    return all;
}

// Opacities 0..256; for slots without one the loop still varies the rows.
template <class Body>
void ForEveryCase(uint32_t seed, int rowsPerT, Body body) {
    // Only tiers 1 and 2 are run, since tier 3 installs the same routines as tier 2. Returning
    // false from the body ends every loop at once.
    ByteSource r(seed);
    for (int tier = 1; tier <= 2; ++tier)
        for (int slot = 0; slot < kPixelKernelSlotCount; ++slot)
            for (int t = 0; t <= 256; ++t)
                for (int k = 0; k < rowsPerT; ++k) {
                    if (!body(tier, MakeCase(r, slot, t))) return;
                }
}

// Checks the scalar tables, which the SIMD tests below use as their reference. The run stops after
// ten mismatching cases to keep the output short.
TEST(PixelKernelModel, EveryTierMatchesTheFormulas) {
    int failures = 0;
    ForEveryCase(1234, 1, [&](int tier, const Case& c) {
        const auto want = RunExpected(tier, c);
        const auto got = RunCase(*PixelKernelsFor(tier, KernelIsa::kScalar), c);
        EXPECT_TRUE(SameBytes(want, got)) << Describe(c, tier);
        if (want != got) ++failures;
        return failures < 10;
    });
}

class PixelKernelSimd : public ::testing::TestWithParam<KernelIsa> {
protected:
    void SetUp() override {
        // A processor without the instruction set skips the test instead of failing it.
        if (!HostSupportsIsa(GetParam())) GTEST_SKIP() << KernelIsaName(GetParam()) << " not available on this processor";
    }
};

TEST_P(PixelKernelSimd, MatchesTheModelForEverySlotTierAndOpacity) {
    int failures = 0;
    // Each instruction set gets its own seed, derived from its enum value, so the two sets see
    // different rows.
    ForEveryCase(static_cast<uint32_t>(GetParam()) * 7919u + 1, 3, [&](int tier, const Case& c) {
        // Both runs use the same Case and therefore the same offsets and bytes, so any difference
        // comes from the table alone.
        const auto want = RunCase(*PixelKernelsFor(tier, KernelIsa::kScalar), c);
        const auto got = RunCase(*PixelKernelsFor(tier, GetParam()), c);
        EXPECT_TRUE(SameBytes(want, got)) << Describe(c, tier);
        if (want != got) ++failures;
        return failures < 10;
    });
}

// Long rows reach the widest loops with every head and tail length.
TEST_P(PixelKernelSimd, LongRowsMatchTheModel) {
    ByteSource r(99);
    for (int tier = 1; tier <= 2; ++tier)
        for (int slot = 0; slot < kPixelKernelSlotCount; ++slot)
            for (int k = 0; k < 40; ++k) {
                // MakeCase also draws for slot 21 before the skip, which keeps the random sequence
                // of the other slots unchanged.
                Case c = MakeCase(r, slot, r.Uniform(0, 256));
                if (slot == kSlotRowAverage2x2) continue;
                // Rows of 200 to 300 pixels plus 0..3 tail bytes, keeping MakeCase's offsets. The
                // row buffers are redrawn to the new length.
                c.n = 4 * static_cast<size_t>(r.Uniform(200, 300)) + static_cast<size_t>(r.Uniform(0, 3));
                c.dstBytes = c.srcBytes = c.auxBytes = c.n;
                c.dst = r.Pixels(c.n);
                c.src = r.Pixels(c.n);
                c.aux = r.Pixels(c.n);
                EXPECT_TRUE(SameBytes(RunCase(*PixelKernelsFor(tier, KernelIsa::kScalar), c), RunCase(*PixelKernelsFor(tier, GetParam()), c)))
                    << Describe(c, tier);
            }
}

// Names each instance after its instruction set.
INSTANTIATE_TEST_SUITE_P(Isa, PixelKernelSimd, ::testing::Values(KernelIsa::kSse2, KernelIsa::kAvx2),
                         [](const auto& info) { return std::string(KernelIsaName(info.param)); });

// ---- mended behaviour: no wrapping arithmetic ---------------------------------------------------

std::vector<KernelIsa> AvailableIsas() {
    // Lists the instruction sets that the host can run and that have a tier-1 table, the scalar
    // set included.
    std::vector<KernelIsa> v;
    for (KernelIsa isa : {KernelIsa::kScalar, KernelIsa::kSse2, KernelIsa::kAvx2})
        if (HostSupportsIsa(isa) && PixelKernelsFor(1, isa)) v.push_back(isa);
    return v;
}

// Rows of 12 pixels so the SIMD sets run their vector loops.
std::vector<uint8_t> RepeatPixel(uint32_t bgra, size_t pixels) {
    // The bytes of bgra are written low byte first, so the top byte is the alpha byte 3 of each
    // pixel. For example, 0x00808080 becomes 80 80 80 00.
    std::vector<uint8_t> v(4 * pixels);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(bgra >> (8 * (i % 4)));
    return v;
}

TEST(PixelKernelMends, ScaledAlphaOverOfBlackOnATransparentPixelStaysBlack) {
    // A decoded transparent pixel is 0x00808080. Black at opacity 128: O = 127, and 256 x 255 / 127 x 128
    // = 65792 would carry the colour past the source, to -1 = 255 (white).
    for (KernelIsa isa : AvailableIsas())
        for (int tier : {1, 2}) {
            // The expected result is colour 0 with alpha 127: the source colour, not past it, and
            // the alpha from the scaled formula.
            std::vector<uint8_t> dst = RepeatPixel(0x00808080u, 12);
            const std::vector<uint8_t> src = RepeatPixel(0xFF000000u, 12);
            PixelKernelsFor(tier, isa)->RowAlphaOverScaled(dst.data(), src.data(), 128, dst.size());
            EXPECT_EQ(dst, RepeatPixel(0x7F000000u, 12)) << KernelIsaName(isa);
        }
}

// Over 3000 random rows, every colour byte must stay between its old value and the source byte.
// Alpha bytes are skipped, and each slot gets a fresh destination against the same source.
TEST(PixelKernelMends, ScaledAlphaOverKeepsColoursBetweenDestinationAndSource) {
    ByteSource r(5);
    for (KernelIsa isa : AvailableIsas())
        for (int k = 0; k < 3000; ++k) {
            const int t = r.Uniform(0, 256), t2 = r.Uniform(0, 256);
            const std::vector<uint8_t> src = r.Pixels(48);
            for (int slot : {kSlotRowAlphaOverScaled, kSlotRowAlphaOverBothScaled}) {
                std::vector<uint8_t> dst = r.Pixels(48);
                const std::vector<uint8_t> before = dst;
                const PixelKernelTable& table = *PixelKernelsFor(2, isa);
                if (slot == kSlotRowAlphaOverScaled) table.RowAlphaOverScaled(dst.data(), src.data(), t, dst.size());
                else table.RowAlphaOverBothScaled(dst.data(), src.data(), t, t2, dst.size());
                for (size_t i = 0; i < dst.size(); ++i) {
                    if (i % 4 == 3) continue;
                    ASSERT_GE(dst[i], std::min(before[i], src[i])) << PixelKernelSlotName(slot) << " byte " << i;
                    ASSERT_LE(dst[i], std::max(before[i], src[i])) << PixelKernelSlotName(slot) << " byte " << i;
                }
            }
        }
}

TEST(PixelKernelMends, BothScaledAlphaOverDoesNotWrapAtLowOpacity) {
    // D' = 0, A = 255, t2 = 2: O = 1; x = floor(-1 x 2 / 256) = -1; -1 x 255 / 2 = -127 would take
    // 100 to -27 (229). The step stops at the source.
    for (KernelIsa isa : AvailableIsas()) {
        std::vector<uint8_t> dst = RepeatPixel(0x00646464u, 12);
        const std::vector<uint8_t> src = RepeatPixel(0xFF636363u, 12);
        // t = 256 keeps the destination alpha of 0 as it is. The expected pixel has the source
        // colour 0x63 and alpha 1.
        PixelKernelsFor(1, isa)->RowAlphaOverBothScaled(dst.data(), src.data(), 256, 2, dst.size());
        EXPECT_EQ(dst, RepeatPixel(0x01636363u, 12)) << KernelIsaName(isa);
    }
}

// A white layer fully revealed by its rule over black takes the layer's opacity on every pixel, in
// every tier and instruction set, whatever the row's width; the destination's alpha stays.
TEST(PixelKernelMends, RuleBlendWeighsEveryPixelByTheOpacityScaledRamp) {
    for (int opacity : {0, 1, 128, 255, 256})
        for (size_t pixels : {1, 2, 3, 4, 9}) {
            // Vagueness 0 and position 255: the ramp is the opacity for every rule byte.
            BuildAlphaRamp(static_cast<int16_t>(opacity), 255, 0);
            const int r = opacity;
            const uint8_t colour = r > 1 ? static_cast<uint8_t>((255 * r + 255) / 256) : 0;  // ceil(255 r / 256)
            const std::vector<uint8_t> want = RepeatPixel(0x40000000u | colour << 16 | colour << 8 | colour, pixels);
            for (KernelIsa isa : AvailableIsas())
                for (int tier : {1, 2}) {
                    std::vector<uint8_t> dst = RepeatPixel(0x40000000u, pixels);
                    const std::vector<uint8_t> src = RepeatPixel(0xFFFFFFFFu, pixels);
                    // The rule bytes vary with the row width, but a constant ramp makes their
                    // values irrelevant.
                    const std::vector<uint8_t> rule = RepeatPixel(0xFF00FF00u | static_cast<uint32_t>(pixels * 37 % 256),
                                                                  pixels);
                    // The same position and vagueness used to build the ramp are passed to the
                    // call.
                    PixelKernelsFor(tier, isa)->RowRampBlend(dst.data(), src.data(), rule.data(), 255, 0, dst.size());
                    EXPECT_EQ(dst, want) << KernelIsaName(isa) << " tier " << tier << " opacity " << opacity << " pixels "
                                         << pixels;
                }
        }
}

// Blending a picture over itself keeps its colour in the source-alpha, rule and alpha-over slots, and
// opacity 0 changes nothing, in every tier and instruction set, on rows whose pairs and odd pixels
// both take part. (Tier 1's constant lerp at t = 128 halves each byte first and may lose a level: that
// step is its own.)
TEST(PixelKernelMends, SelfBlendAndZeroOpacityLeaveTheDestination) {
    const int overItself[] = {kSlotRowBlendSrcAlpha, kSlotRowBlendSrcAlphaScaled, kSlotRowRampBlend,
                              kSlotRowAlphaOver,     kSlotRowAlphaOverScaled,     kSlotRowAlphaOverBoth,
                              kSlotRowAlphaOverBothScaled};
    const int opacityZero[] = {kSlotRowLerpConst, kSlotRowBlendSrcAlphaScaled, kSlotRowRampBlend, kSlotRowAddScaled,
                               kSlotRowAddSrcAlphaScaled, kSlotRowScreenScaled, kSlotRowAlphaOverScaled};
    ByteSource r(31);
    for (KernelIsa isa : AvailableIsas())
        for (int tier : {1, 2})
            for (int k = 0; k < 200; ++k) {
                // Rows of 1 to 19 pixels, so there are both whole pairs and an odd pixel.
                const size_t bytes = 4 * static_cast<size_t>(r.Uniform(1, 19));
                const std::vector<uint8_t> rule = r.Pixels(bytes);
                const PixelKernelTable& table = *PixelKernelsFor(tier, isa);
                const std::string where = std::string(KernelIsaName(isa)) + " tier " + std::to_string(tier);
                // A single placed row is reused for every slot of the iteration. An offset of 0 or
                // 4 decides whether tier 2's lead pixel occurs.
                PlacedRow row(4 * static_cast<size_t>(r.Uniform(0, 1)), bytes);  // pairs from 0 or 4 mod 8
                for (int slot : overItself) {
                    const std::vector<uint8_t> pixels = r.Pixels(bytes);
                    Params p;
                    p.t = r.Uniform(0, 256);
                    p.t2 = r.Uniform(0, 256);
                    BuildAlphaRamp(static_cast<int16_t>(r.Uniform(0, 256)), static_cast<int16_t>(r.Uniform(-50, 300)),
                                   static_cast<int16_t>(r.Uniform(0, 300)));
                    row.Fill(pixels);
                    // Source and destination hold the same bytes, and aux is the rule row, so
                    // every colour byte must come back unchanged whatever t, t2 and ramp are
                    // drawn.
                    CallSlot(table, slot, row.data(), pixels.data(), rule.data(), p, bytes);
                    for (size_t i = 0; i < bytes; ++i) {
                        if (i % 4 == 3) continue;
                        ASSERT_EQ(row.data()[i], pixels[i]) << PixelKernelSlotName(slot) << " byte " << i << " " << where
                                                           << " t " << p.t;
                    }
                }
                for (int slot : opacityZero) {
                    const std::vector<uint8_t> before = r.Pixels(bytes), src = r.Pixels(bytes);
                    // The ramp is built with opacity 0 as well, so the rule slot also has zero
                    // weight.
                    Params p;  // t = 0
                    BuildAlphaRamp(0, static_cast<int16_t>(r.Uniform(-50, 300)), static_cast<int16_t>(r.Uniform(0, 300)));
                    row.Fill(before);
                    CallSlot(table, slot, row.data(), src.data(), rule.data(), p, bytes);
                    ASSERT_EQ(std::vector<uint8_t>(row.data(), row.data() + bytes), before)
                        << PixelKernelSlotName(slot) << " " << where;
                }
            }
}

// The alpha-over weight 256 x A / O is found without a division in the SIMD sets: every pair of
// destination and source alpha, through every instruction set, against the model.
TEST(PixelKernelSimdAlphaOver, EveryAlphaPairMatchesTheModel) {
    // One pixel per pair of destination alpha d and source alpha a, 65536 in all, so every alpha
    // pair goes through the weight computation once. Colour bytes are varied alongside.
    std::vector<uint8_t> src, dst;
    for (int d = 0; d < 256; ++d)
        for (int a = 0; a < 256; ++a) {
            const uint8_t colour = static_cast<uint8_t>(d * 31 + a * 17);
            src.insert(src.end(), {colour, static_cast<uint8_t>(255 - colour), 200, static_cast<uint8_t>(a)});
            dst.insert(dst.end(), {static_cast<uint8_t>(a * 5), static_cast<uint8_t>(d), 17, static_cast<uint8_t>(d)});
        }
    // Tier 2's scalar table is the reference, and each SIMD set must match it byte for byte, for
    // slot 22 and for slot 24 at the end opacities and their midpoint.
    const PixelKernelTable& model = *PixelKernelsFor(2, KernelIsa::kScalar);
    for (KernelIsa isa : kerneltest::SimdIsas()) {
        if (!HostSupportsIsa(isa)) continue;
        const PixelKernelTable& k = *PixelKernelsFor(2, isa);
        std::vector<uint8_t> want = dst, got = dst;
        model.RowAlphaOver(want.data(), src.data(), want.size());
        k.RowAlphaOver(got.data(), src.data(), got.size());
        EXPECT_EQ(want, got) << KernelIsaName(isa);
        for (int t : {0, 1, 128, 255, 256}) {
            want = dst;
            got = dst;
            model.RowAlphaOverBoth(want.data(), src.data(), t, want.size());
            k.RowAlphaOverBoth(got.data(), src.data(), t, got.size());
            EXPECT_EQ(want, got) << KernelIsaName(isa) << " t " << t;
        }
    }
}

}  // namespace
