// Blend modes: the lookup tables, the portable model of every row-blend kernel variant, the kernel
// tables and the rule ramp.
#include "render/blend_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "render/kernels_local.h"

// Indexed [mode - kFirstLookupBlendMode][s][d]; filled by BuildBlendTables.
uint8_t g_BlendLookup[kLookupBlendModes][256][256];
// g_ClampHigh takes s + d (0..510) and gives min(s + d, 255); g_ClampLow takes s - d + 255 and
// gives max(0, s - d). For example, s 10 and d 30 read g_ClampLow[235], which is 0.
uint8_t g_ClampHigh[511];
uint8_t g_ClampLow[511];
// g_DivTable[b][k] holds 256k / b, truncated; row 0 is all zero.
uint16_t g_DivTable[256][256];
// Entry [a][x + 255] holds a·x / 256 (or / 255) for a in 0..256 and x in -255..256, truncated
// toward zero; for example, a 128 and x -3 give -1, not -2.
int16_t g_AlphaTable256[257][512];
int16_t g_AlphaTable255[257][512];
int32_t g_AlphaRamp[256];
thread_local const int32_t* t_ThreadAlphaRamp = nullptr;
BlendKernelTable g_BlendKernels;

namespace {

// The order must follow the mode constants, because BlendModeName indexes this array by mode.
constexpr const char* kModeNames[kBlendModeCount] = {
    "Normal",     "Add",       "Subtract",   "Multiply",   "Divide",    "Screen",     "Lighten",
    "Darken",     "Difference", "Exclusion", "Overlay",    "ColorDodge", "ColorBurn", "LinearBurn",
    "HardLight",  "SoftLight", "VividLight", "LinearLight", "PinLight",
};

// Lets BuildBlendTables skip rebuilding alpha tables that BuildAlphaTables has already made.
bool g_AlphaTablesBuilt = false;

// ---- the per-channel functions, as the tables are built ---------------------------------------

int OverlayValue(int s, int d) {
    // Below 128, the result scales s by 2d / 255; above 128, it is a screen-like curve. For
    // example, s 200 and d 200 give 143 + 87 = 230.
    if (d < 128) return 2 * s * d / 255;
    if (d == 128) return s;
    return 2 * d - 257 + 2 * s * (256 - d) / 255;
}

// Square roots in double; every truncated value lies at least 0.02 from a whole number, so any
// correctly rounded floating-point type gives the same table.
int SoftLightValue(int s, int d) {
    // For s = 128 every branch gives f = d; the second branch covers dark destinations, d up to
    // 32.
    constexpr double kK = 16384.0;
    const double root = std::sqrt(static_cast<double>(256 - d));
    int f;
    if (s < 128) {
        const int t = static_cast<int>(kK - root);
        f = d + (((s - 128) * t) >> 15);
    } else if (d <= 32) {
        const int t = static_cast<int>(kK - (768 - 8 * d) * root);
        f = d + (((s - 128) * t) >> 15);
    } else {
        const int t = static_cast<int>(kK - root);
        f = d + (((s - 128) * t) >> 16);
    }
    return std::clamp(f, 0, 255);
}

int VividLightValue(int s, int d) {
    // Burns below the middle and dodges above it, with the ends pinned at 0 and 255. For example,
    // s 64 and d 200 give (51000 - 32385) / 128 = 145.
    if (s == 0) return 0;
    if (s < 128) return std::max(0, (255 * d - 255 * (255 - 2 * s)) / (2 * s));
    if (s < 255) return std::min(255, 255 * d / (510 - 2 * s));
    return 255;
}

// F(s, d) of the modes that have a lookup table (3..18).
int LookupModeValue(int mode, int s, int d) {
    // A mode outside 3..18 returns s. Divide treats d 0 as 1, and ColorDodge's divisor 256 - s is
    // never 0, since s is at most 255.
    switch (mode) {
    case kBlendMultiply: return s * d / 255;
    case kBlendDivide: return std::min(255, 255 * s / std::max(d, 1));
    case kBlendScreen: return s + d - s * d / 255;
    case kBlendLighten: return std::max(s, d);
    case kBlendDarken: return std::min(s, d);
    case kBlendDifference: return std::abs(s - d);
    case kBlendExclusion: return (s + d - 2 * (s * d / 255)) & 0xFF;
    case kBlendOverlay: return OverlayValue(s, d);
    case kBlendColorDodge: return std::min(255, 256 * d / (256 - s));
    case kBlendColorBurn: return std::max(0, 255 - 256 * (255 - d) / (s + 1));
    case kBlendLinearBurn: return std::max(0, s + d - 255);
    case kBlendHardLight: return OverlayValue(d, s);
    case kBlendSoftLight: return SoftLightValue(s, d);
    case kBlendVividLight: return VividLightValue(s, d);
    case kBlendLinearLight: return std::clamp(2 * s + d - 256, 0, 255);
    case kBlendPinLight: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    }
    return s;
}

// ---- the model kernels ------------------------------------------------------------------------

template <int M>
inline int F(int s, int d) {
    // Normal, Add and Subtract are computed directly or through the clamp tables; every other mode
    // reads g_BlendLookup, so those tables must be built before any kernel runs.
    if constexpr (M == kBlendNormal) return s;
    else if constexpr (M == kBlendAdd) return g_ClampHigh[s + d];
    else if constexpr (M == kBlendSubtract) return g_ClampLow[s - d + 255];
    else return g_BlendLookup[M - kFirstLookupBlendMode][s][d];
}

// Keeps the low 8 bits; callers rely on their values already being 0..255.
inline uint8_t Low(int64_t v) { return static_cast<uint8_t>(v); }

// Variant 1: every byte, alpha included, becomes F.
template <int M>
void PlainOpaque(uint8_t* dst, const uint8_t* src, int, size_t n) {
    // n counts bytes, so every byte, alpha included, is blended.
    for (size_t i = 0; i < n; ++i) dst[i] = Low(F<M>(src[i], dst[i]));
}

// Variant 2: every byte moves toward F by o / 256 (Difference truncates toward zero instead, as its
// /256 alpha table does).
template <int M>
void PlainScaled(uint8_t* dst, const uint8_t* src, int o, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int d = dst[i];
        const int64_t diff = F<M>(src[i], d) - d;
        // For example, d 100, F 50 and o 128 give 75 either way. But for d 100, F 99 and o 128,
        // the shift gives 99 while the division truncates to 0 and leaves 100.
        dst[i] = Low(M == kBlendDifference ? d + o * diff / 256 : d + ((diff * o) >> 8));
    }
}

// B, G, R of one pixel move toward F by w / 2^Shift; the alpha byte stays.
template <int M, int Shift>
inline void WeightColour(uint8_t* dp, const uint8_t* sp, int64_t w) {
    // With Shift 8, a weight of 256 gives exactly F and a weight of 0 leaves the channel as it
    // was.
    for (int c = 0; c < 3; ++c) dp[c] = Low(dp[c] + (((F<M>(sp[c], dp[c]) - dp[c]) * w) >> Shift));
}

// Variant 3: weight A + 1.
template <int M>
void AlphaOpaque(uint8_t* dst, const uint8_t* src, int, size_t n) {
    // A + 1 makes A 255 weigh 256, full F, and A 0 weigh 1/256. A tail shorter than 4 bytes is
    // left alone; for example, n 10 blends 2 pixels.
    for (size_t i = 0; i + 4 <= n; i += 4) WeightColour<M, 8>(dst + i, src + i, src[i + 3] + 1);
}

// Variant 4: weight ((A + 1) x o) >> 8.
template <int M>
void AlphaScaled(uint8_t* dst, const uint8_t* src, int o, size_t n) {
    // For example, A 255 and o 128 give (256 × 128) >> 8 = 128, half way to F.
    for (size_t i = 0; i + 4 <= n; i += 4) WeightColour<M, 8>(dst + i, src + i, ((src[i + 3] + 1) * int64_t{o}) >> 8);
}

// Variant 5: weight r from the ramp; r <= 1 leaves the pixel.
template <int M>
void Rule(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int, int, size_t n) {
    const int32_t* ramp = ActiveAlphaRamp();
    for (size_t i = 0; i + 4 <= n; i += 4) {
        // The rule is read at the pixel's byte offset, so it shares dst's 4-byte layout; position
        // and vagueness are unused because BuildAlphaRamp has already built them, and the opacity,
        // into the ramp.
        const int64_t r = ramp[rule[i]];
        if (r > 1) WeightColour<M, 8>(dst + i, src + i, r);
    }
}

// Variant 6: weight (A + 1) x r (A x r for Normal) over 65536.
template <int M>
void RuleAlpha(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int, int, size_t n) {
    const int32_t* ramp = ActiveAlphaRamp();
    for (size_t i = 0; i + 4 <= n; i += 4) {
        const int64_t r = ramp[rule[i]];
        if (r <= 1) continue;
        // Normal uses A, so a transparent source pixel changes nothing; with Shift 16, A 255 + 1
        // and r 256 give 65536, full F.
        const int a = M == kBlendNormal ? src[i + 3] : src[i + 3] + 1;
        WeightColour<M, 16>(dst + i, src + i, a * r);
    }
}

// Fills slot 2M with the scaled variant and 2M + 1 with the opaque one for each mode M; the rule
// slots share one function because the opacity already lives in the ramp.
template <size_t... M>
constexpr BlendKernelTable MakeModelTable(std::index_sequence<M...>) {
    BlendKernelTable t{};
    ((t.plain[2 * M] = PlainScaled<M>, t.plain[2 * M + 1] = PlainOpaque<M>, t.alpha[2 * M] = AlphaScaled<M>,
      t.alpha[2 * M + 1] = AlphaOpaque<M>, t.rule[2 * M] = Rule<M>, t.rule[2 * M + 1] = Rule<M>,
      t.ruleAlpha[2 * M] = RuleAlpha<M>, t.ruleAlpha[2 * M + 1] = RuleAlpha<M>),
     ...);
    return t;
}

constexpr BlendKernelTable kModelGeneric = MakeModelTable(std::make_index_sequence<kBlendModeCount>{});

// ---- entries carried out by the pixel kernels (through g_PixelKernels, so they follow the tier) --

void NormalPlainOpaque(uint8_t* dst, const uint8_t* src, int, size_t n) { g_PixelKernels.RowCopy(dst, src, n); }
void NormalPlainScaled(uint8_t* dst, const uint8_t* src, int o, size_t n) {
    g_PixelKernels.RowLerpConst(dst, src, o, n);
}
void NormalAlphaOpaque(uint8_t* dst, const uint8_t* src, int, size_t n) {
    g_PixelKernels.RowBlendSrcAlpha(dst, src, n);
}
void NormalAlphaScaled(uint8_t* dst, const uint8_t* src, int o, size_t n) {
    g_PixelKernels.RowBlendSrcAlphaScaled(dst, src, o, n);
}
void NormalRuleOpaque(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int position, int vagueness, size_t n) {
    g_PixelKernels.RowRampBlend(dst, src, rule, position, vagueness, n);
}
void AddPlainOpaque(uint8_t* dst, const uint8_t* src, int, size_t n) { g_PixelKernels.RowAddSaturate(dst, src, n); }
void AddPlainScaled(uint8_t* dst, const uint8_t* src, int o, size_t n) { g_PixelKernels.RowAddScaled(dst, src, o, n); }
void AddAlphaOpaque(uint8_t* dst, const uint8_t* src, int o, size_t n) {
    g_PixelKernels.RowAddSrcAlpha(dst, src, o, n);
}
void AddAlphaScaled(uint8_t* dst, const uint8_t* src, int o, size_t n) {
    g_PixelKernels.RowAddSrcAlphaScaled(dst, src, o, n);
}
void SubtractPlainOpaque(uint8_t* dst, const uint8_t* src, int, size_t n) { g_PixelKernels.RowSubtract(dst, src, n); }
void MultiplyPlainOpaque(uint8_t* dst, const uint8_t* src, int, size_t n) { g_PixelKernels.RowMultiply(dst, src, n); }
void ScreenPlainOpaque(uint8_t* dst, const uint8_t* src, int, size_t n) { g_PixelKernels.RowScreen(dst, src, n); }
void ScreenPlainScaled(uint8_t* dst, const uint8_t* src, int o, size_t n) {
    g_PixelKernels.RowScreenScaled(dst, src, o, n);
}
void LightenPlainOpaque(uint8_t* dst, const uint8_t* src, int, size_t n) { g_PixelKernels.RowMax(dst, src, n); }
void DarkenPlainOpaque(uint8_t* dst, const uint8_t* src, int, size_t n) { g_PixelKernels.RowMin(dst, src, n); }
void LinearBurnPlainOpaque(uint8_t* dst, const uint8_t* src, int, size_t n) {
    g_PixelKernels.RowLinearBurn(dst, src, n);
}
void LinearLightPlainOpaque(uint8_t* dst, const uint8_t* src, int, size_t n) {
    g_PixelKernels.RowLinearLight(dst, src, n);
}

// Replaces only the listed slots and leaves every other one with t's generic kernel. The wrappers
// read g_PixelKernels at each call, so they use whatever tier it holds then.
BlendKernelTable WithPixelKernelEntries(BlendKernelTable t) {
    auto opaque = [](int mode) { return 2 * mode + 1; };
    auto scaled = [](int mode) { return 2 * mode; };
    t.plain[opaque(kBlendNormal)] = NormalPlainOpaque;
    t.plain[scaled(kBlendNormal)] = NormalPlainScaled;
    t.alpha[opaque(kBlendNormal)] = NormalAlphaOpaque;
    t.alpha[scaled(kBlendNormal)] = NormalAlphaScaled;
    t.rule[opaque(kBlendNormal)] = NormalRuleOpaque;
    t.plain[opaque(kBlendAdd)] = AddPlainOpaque;
    t.plain[scaled(kBlendAdd)] = AddPlainScaled;
    t.alpha[opaque(kBlendAdd)] = AddAlphaOpaque;
    t.alpha[scaled(kBlendAdd)] = AddAlphaScaled;
    t.plain[opaque(kBlendSubtract)] = SubtractPlainOpaque;
    t.plain[opaque(kBlendMultiply)] = MultiplyPlainOpaque;
    t.plain[opaque(kBlendScreen)] = ScreenPlainOpaque;
    t.plain[scaled(kBlendScreen)] = ScreenPlainScaled;
    t.plain[opaque(kBlendLighten)] = LightenPlainOpaque;
    t.plain[opaque(kBlendDarken)] = DarkenPlainOpaque;
    t.plain[opaque(kBlendLinearBurn)] = LinearBurnPlainOpaque;
    t.plain[opaque(kBlendLinearLight)] = LinearLightPlainOpaque;
    return t;
}

}  // namespace

const BlendKernelTable& ModelGenericBlendKernels() { return kModelGeneric; }

// Any mode outside the table gives "?".
const char* BlendModeName(int mode) { return mode >= 0 && mode < kBlendModeCount ? kModeNames[mode] : "?"; }

// Unknown modes fall back to Normal, and an opacity of 256 or more picks the opaque slot. For
// example, mode 3 gives 6 at opacity 200 and 7 at opacity 256.
int BlendKernelIndex(uint8_t mode, int opacity) {
    const int m = mode < kBlendModeCount ? int{mode} : int{kBlendNormal};
    return 2 * m + (opacity >= 256 ? 1 : 0);
}

// Modes past Subtract index g_BlendLookup directly, so mode must lie below kBlendModeCount and
// BuildBlendTables must have run.
int BlendFunction(int mode, int s, int d) {
    switch (mode) {
    case kBlendNormal: return F<kBlendNormal>(s, d);
    case kBlendAdd: return F<kBlendAdd>(s, d);
    case kBlendSubtract: return F<kBlendSubtract>(s, d);
    default: return g_BlendLookup[mode - kFirstLookupBlendMode][s][d];
    }
}

void BuildAlphaTables() {
    for (int a = 0; a <= 256; ++a) {
        for (int x = -255; x <= 256; ++x) {
            g_AlphaTable256[a][x + 255] = static_cast<int16_t>(a * x / 256);
            g_AlphaTable255[a][x + 255] = static_cast<int16_t>(a * x / 255);
        }
    }
    g_AlphaTablesBuilt = true;
}

void BuildBlendTables() {
    if (!g_AlphaTablesBuilt) BuildAlphaTables();
    g_BlendKernels = *BlendKernelsFor(BestHostIsa());
    // j is s + d for g_ClampHigh and s - d + 255 for g_ClampLow, which covers 0..510.
    for (int j = 0; j < 511; ++j) {
        g_ClampHigh[j] = static_cast<uint8_t>(std::min(j, 255));
        g_ClampLow[j] = static_cast<uint8_t>(std::max(0, j - 255));
    }
    // Row 0 is set to zero so the fill below never divides by zero.
    for (int k = 0; k < 256; ++k) g_DivTable[0][k] = 0;
    for (int b = 1; b < 256; ++b) {
        for (int k = 0; k < 256; ++k) g_DivTable[b][k] = static_cast<uint16_t>(256 * k / b);
    }
    // Each lookup mode gets all 256 × 256 pairs, evaluated through LookupModeValue.
    for (int mode = kFirstLookupBlendMode; mode < kBlendModeCount; ++mode) {
        for (int s = 0; s < 256; ++s) {
            for (int d = 0; d < 256; ++d)
                g_BlendLookup[mode - kFirstLookupBlendMode][s][d] = static_cast<uint8_t>(LookupModeValue(mode, s, d));
        }
    }
}

// A vagueness other than 256 gives a linear ramp of slope v / 2, capped at 255 before the +1 (so
// at most 256); values of 1 or less leave the pixel in Rule. A vagueness of 256 gives a hard step
// at 256 - p. For example, v 2 and p 128 give base 0 and ramp[i] = i + 1, while p 0 with v 256
// gives all zeros.
void BuildAlphaRamp(int16_t opacity, int16_t position, int16_t vagueness) {
    const int32_t p = position, v = vagueness;
    if (v != 256) {
        const int32_t base = (v >> 1) * p + p - 128 * v;
        for (int i = 0; i < 256; ++i) g_AlphaRamp[i] = std::min(((i * v) >> 1) + base, 255) + 1;
    } else {
        for (int i = 0; i < 256; ++i) g_AlphaRamp[i] = i >= 256 - p ? 256 : 0;
    }
    // Folds the opacity into every weight; for example, opacity 128 turns 256 into 128.
    for (int32_t& r : g_AlphaRamp) r = static_cast<int32_t>((int64_t{opacity} * r) >> 8);
}

// Null when the host lacks the ISA or when that ISA's kernels are not compiled in.
const BlendKernelTable* GenericBlendKernelsFor(KernelIsa isa) {
    if (!HostSupportsIsa(isa)) return nullptr;
    switch (isa) {
    case KernelIsa::kScalar: return &ModelGenericBlendKernels();
#if QOKARI_X86_KERNELS
    case KernelIsa::kSse2: return &Sse2GenericBlendKernels();
    case KernelIsa::kAvx2: return &Avx2GenericBlendKernels();
#else
    default: return nullptr;
#endif
    }
    return nullptr;
}

// The statics are built on the first call whatever isa is asked for, each one a generic table with
// the pixel-kernel slots laid over it; an unsupported ISA still gives null.
const BlendKernelTable* BlendKernelsFor(KernelIsa isa) {
    static const BlendKernelTable scalar = WithPixelKernelEntries(ModelGenericBlendKernels());
#if QOKARI_X86_KERNELS
    static const BlendKernelTable sse2 = WithPixelKernelEntries(Sse2GenericBlendKernels());
    static const BlendKernelTable avx2 = WithPixelKernelEntries(Avx2GenericBlendKernels());
#endif
    if (!HostSupportsIsa(isa)) return nullptr;
    switch (isa) {
    case KernelIsa::kScalar: return &scalar;
#if QOKARI_X86_KERNELS
    case KernelIsa::kSse2: return &sse2;
    case KernelIsa::kAvx2: return &avx2;
#else
    default: return nullptr;
#endif
    }
    return nullptr;
}
