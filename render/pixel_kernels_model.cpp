// The portable model of both tiers of the pixel-row kernels: the ground truth that the SIMD files
// reproduce, and the routines used where no SIMD set is built.
//
// Each tier is defined by "vector steps" over pairs of pixels (8 bytes) and the reference formula
// over the rest; where a step's formula differs from the reference, the tiers differ. Each routine
// below spells out which bytes its vector step covers:
// - tier 1: pairs from the start of the row;
// - tier 2, slots 4, 5, 6: single leading pixels by the reference formula until the destination is
//   8-byte aligned, then pairs;
// - what remains after the last pair: the reference formula (or the stated exception).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render/blend_kernels.h"
#include "render/kernels_local.h"

namespace {

inline uint8_t Low(int64_t v) { return static_cast<uint8_t>(v); }
inline int Div255(int x) { return x / 255; }

// Bytes of tier 2's leading single pixels: until the destination address is a multiple of 8. A
// destination that is not even 4-byte aligned never gets there, so every whole pixel is leading.
size_t LeadBytes(const uint8_t* dst, size_t n) {
    size_t i = 0;
    while (n - i >= 4 && (reinterpret_cast<uintptr_t>(dst + i) & 7) != 0) i += 4;
    return i;
}
inline size_t PairsEnd(size_t start, size_t n) { return start + ((n - start) & ~size_t{7}); }

// ---- slots 0..3 -------------------------------------------------------------------------------

void RowZero(uint8_t* dst, size_t n) {
    if (n) std::memset(dst, 0, n);
}
void RowFill8(uint8_t* dst, size_t n, uint32_t value) {
    if (n) std::memset(dst, static_cast<int>(value & 0xFF), n);
}
void RowFill32(uint8_t* dst, size_t n, uint32_t value) {
    for (size_t i = 0; i + 4 <= n; i += 4) std::memcpy(dst + i, &value, 4);
}
void RowCopy(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n) std::memmove(dst, src, n);
}

// ---- slot 4 / 8: constant lerp ----------------------------------------------------------------

inline int Lerp(int d, int s, int64_t t) { return static_cast<int>(d + (((s - d) * t) >> 8)); }
template <int T>
inline int HalfStep(int d, int s) {
    return T == 1 ? (d >> 1) + (s >> 1) : (d + s + 1) >> 1;
}

template <int T>
void RowLerpConst(uint8_t* dst, const uint8_t* src, int t, size_t n) {
    size_t i = 0;
    if (T == 2) {
        for (const size_t lead = LeadBytes(dst, n); i < lead; ++i) dst[i] = Low(Lerp(dst[i], src[i], t));
    }
    for (const size_t end = PairsEnd(i, n); i < end; ++i)
        dst[i] = Low(t == 128 ? HalfStep<T>(dst[i], src[i]) : Lerp(dst[i], src[i], t));
    for (; i < n; ++i) dst[i] = Low(Lerp(dst[i], src[i], t));
}

template <int T>
void RowCrossfade(uint8_t* dst, const uint8_t* a, const uint8_t* b, int t, size_t n) {
    size_t i = 0;
    for (const size_t end = n & ~size_t{7}; i < end; ++i)
        dst[i] = Low(t == 128 ? HalfStep<T>(a[i], b[i]) : Lerp(a[i], b[i], t));
    for (; i < n; ++i) dst[i] = Low(Lerp(a[i], b[i], t));
}

// ---- slot 5 / 6: source-alpha blends ----------------------------------------------------------

// Reference of slot 5: B, G, R move toward the source by A + 1; D unchanged.
inline void BlendSrcAlphaPixel(uint8_t* d, const uint8_t* s) {
    const int a = s[3] + 1;
    for (int c = 0; c < 3; ++c) d[c] = Low(d[c] + (((s[c] - d[c]) * a) >> 8));
}

// The pairs of both tiers: (s x (w + 1) + d x (256 - w)) >> 8 on all four bytes. One rounding step,
// so a colour blended over itself stays as it is and a weight of 0 leaves the destination.
inline int SrcAlphaStep(int d, int s, int w) { return (s * (w + 1) + d * (256 - w)) >> 8; }

template <int T>
void RowBlendSrcAlpha(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t i = 0;
    if (T == 2) {
        for (const size_t lead = LeadBytes(dst, n); i < lead; i += 4) BlendSrcAlphaPixel(dst + i, src + i);
    }
    for (const size_t end = PairsEnd(i, n); i < end; i += 4) {
        const int a = src[i + 3];
        for (int c = 0; c < 4; ++c) dst[i + c] = Low(SrcAlphaStep(dst[i + c], src[i + c], a));
    }
    for (; i + 4 <= n; i += 4) BlendSrcAlphaPixel(dst + i, src + i);
}

// Single pixels of slot 6 in both tiers: B, G, R by the pairs' formula; D unchanged.
inline void BlendSrcAlphaScaledPixel(uint8_t* d, const uint8_t* s, int t) {
    const int k = (t * s[3]) >> 8;
    for (int c = 0; c < 3; ++c) d[c] = Low(SrcAlphaStep(d[c], s[c], k));
}

template <int T>
void RowBlendSrcAlphaScaled(uint8_t* dst, const uint8_t* src, int t, size_t n) {
    size_t i = 0;
    if (T == 2) {
        for (const size_t lead = LeadBytes(dst, n); i < lead; i += 4) BlendSrcAlphaScaledPixel(dst + i, src + i, t);
    }
    for (const size_t end = PairsEnd(i, n); i < end; i += 4) {
        const int k = (t * src[i + 3]) >> 8;
        for (int c = 0; c < 4; ++c) dst[i + c] = Low(SrcAlphaStep(dst[i + c], src[i + c], k));
    }
    for (; i + 4 <= n; i += 4) BlendSrcAlphaScaledPixel(dst + i, src + i, t);
}

// ---- slot 7: rule blend -----------------------------------------------------------------------

inline int RampStep(int d, int s, int64_t r) { return static_cast<int>(d - (((d - s) * r) >> 8)); }

// Both tiers, every pixel: the weight is the ramp (which carries the layer's opacity) at the rule
// pixel's blue byte; B, G, R move toward the source, D stays.
void RowRampBlend(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int, int, size_t n) {
    const int32_t* ramp = ActiveAlphaRamp();
    for (size_t i = 0; i + 4 <= n; i += 4) {
        const int64_t r = ramp[rule[i]];
        if (r <= 1) continue;
        for (int c = 0; c < 3; ++c) dst[i + c] = Low(RampStep(dst[i + c], src[i + c], r));
    }
}

// ---- slots 9..20: per-byte blends -------------------------------------------------------------

inline int AddClamp(int d, int s) { return std::min(255, d + s); }
inline int AddScaledRef(int d, int s, int64_t t) { return static_cast<int>(d + (((AddClamp(d, s) - d) * t) >> 8)); }

void RowAddSaturate(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = Low(AddClamp(dst[i], src[i]));
}

// Tier 1's pairs add the scaled source and saturate; tier 2 has no step of its own here and uses
// the reference throughout (likewise for slots 14 and 15).
template <int T>
void RowAddScaled(uint8_t* dst, const uint8_t* src, int t, size_t n) {
    size_t i = 0;
    if (T == 1) {
        for (const size_t end = n & ~size_t{7}; i < end; ++i)
            dst[i] = Low(std::min<int64_t>(255, dst[i] + ((src[i] * int64_t{t}) >> 8)));
    }
    for (; i < n; ++i) dst[i] = Low(AddScaledRef(dst[i], src[i], t));
}

void RowAddSrcAlpha(uint8_t* dst, const uint8_t* src, int, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4) {
        const int a = src[i + 3] + 1;
        for (int c = 0; c < 3; ++c) dst[i + c] = Low(AddScaledRef(dst[i + c], src[i + c], a));
    }
}

void RowAddSrcAlphaScaled(uint8_t* dst, const uint8_t* src, int t, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4) {
        const int64_t w = ((src[i + 3] + 1) * int64_t{t}) >> 8;
        for (int c = 0; c < 3; ++c) dst[i + c] = Low(AddScaledRef(dst[i + c], src[i + c], w));
    }
}

void RowSubtract(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = Low(std::max(0, src[i] - dst[i]));
}

template <int T>
void RowMultiply(uint8_t* dst, const uint8_t* src, size_t n) {
    // Tier 1 steps one pixel at a time; bytes past the last whole pixel use s x d / 255.
    const size_t end = T == 1 ? n & ~size_t{3} : n;
    size_t i = 0;
    for (; i < end; ++i) dst[i] = Low((dst[i] * (src[i] + 1)) >> 8);
    for (; i < n; ++i) dst[i] = Low(Div255(src[i] * dst[i]));
}

template <int T>
void RowScreen(uint8_t* dst, const uint8_t* src, size_t n) {
    // Tier 1: what follows the last pair uses s + d - s x d / 255.
    const size_t end = T == 1 ? n & ~size_t{7} : n;
    size_t i = 0;
    for (; i < end; ++i) dst[i] = Low(src[i] + dst[i] - ((dst[i] * (src[i] + 1)) >> 8));
    for (; i < n; ++i) dst[i] = Low(src[i] + dst[i] - Div255(src[i] * dst[i]));
}

void RowScreenScaled(uint8_t* dst, const uint8_t* src, int t, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int d = dst[i], s = src[i];
        const int screen = s + d - Div255(s * d);
        dst[i] = Low(d - ((t * int64_t{d - screen} + 255) >> 8));
    }
}

void RowMax(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = std::max(dst[i], src[i]);
}
void RowMin(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = std::min(dst[i], src[i]);
}
void RowLinearBurn(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = Low(std::max(0, src[i] + dst[i] - 255));
}
void RowLinearLight(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = Low(std::clamp(2 * src[i] + dst[i] - 256, 0, 255));
}

// ---- slot 21 ----------------------------------------------------------------------------------

void RowAverage2x2(uint8_t* dst, const uint8_t* src, size_t sourceRowPixels, size_t pixels) {
    const uint8_t* next = src + 4 * sourceRowPixels;
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 4; ++c) {
            const size_t j = 8 * i + c;
            dst[4 * i + c] = Low((src[j] + src[j + 4] + next[j] + next[j + 4]) >> 2);
        }
    }
}

// ---- slots 22..25: alpha over -----------------------------------------------------------------

// 256 x A / O (the division table), 0 when O is 0.
inline int64_t OverWeight(int a, int o) { return o == 0 ? 0 : (256 * a) / o; }

inline void AlphaOverPixel(uint8_t* dp, const uint8_t* sp, int destAlpha) {
    const int a = sp[3];
    const int o = (destAlpha + a - Div255(destAlpha * a)) & 0xFF;
    const int64_t w = OverWeight(a, o);
    for (int c = 0; c < 3; ++c) dp[c] = Low(dp[c] + (((sp[c] - dp[c]) * w) >> 8));
    dp[3] = Low(o);
}

void RowAlphaOver(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4) AlphaOverPixel(dst + i, src + i, dst[i + 3]);
}

// The weight is capped at 65536 (the source itself): where the scaled source alpha leaves the out
// alpha below A, 256 x A / O x t exceeds 65536 and the colour would run past the source and wrap.
constexpr int64_t kMaxOverScaledWeight = 65536;

void RowAlphaOverScaled(uint8_t* dst, const uint8_t* src, int t, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint8_t* dp = dst + i;
        const uint8_t* sp = src + i;
        const int a = sp[3], da = dp[3];
        const int o = static_cast<int>((da + (((a - Div255(da * a)) * int64_t{t}) >> 8)) & 0xFF);
        const int64_t w = std::min(OverWeight(a, o) * t, kMaxOverScaledWeight);
        for (int c = 0; c < 3; ++c) dp[c] = Low(dp[c] + (((sp[c] - dp[c]) * w) >> 16));
        dp[3] = Low(o);
    }
}

void RowAlphaOverBoth(uint8_t* dst, const uint8_t* src, int t, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4)
        AlphaOverPixel(dst + i, src + i, static_cast<int>(((dst[i + 3] * int64_t{t}) >> 8) & 0xFF));
}

void RowAlphaOverBothScaled(uint8_t* dst, const uint8_t* src, int t1, int t2, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint8_t* dp = dst + i;
        const uint8_t* sp = src + i;
        const int a = sp[3];
        const int da = static_cast<int>(((dp[3] * int64_t{t1}) >> 8) & 0xFF);
        const int o = static_cast<int>((da + (((a - (((a + 1) * da) >> 8)) * int64_t{t2}) >> 8)) & 0xFF);
        for (int c = 0; c < 3; ++c) {
            const int diff = sp[c] - dp[c];
            const int64_t x = (diff * int64_t{t2}) >> 8;
            // The step is kept between 0 and s - d: with a small out alpha, the floored x times A / (O + 1)
            // would run past the source and wrap.
            const int64_t step = std::clamp<int64_t>(x * a / (o + 1), std::min(0, diff), std::max(0, diff));
            dp[c] = Low(dp[c] + step);
        }
        dp[3] = Low(o);
    }
}

template <int T>
constexpr PixelKernelTable MakeModelTable() {
    return PixelKernelTable{
        RowZero,          RowFill8,         RowFill32,        RowCopy,
        RowLerpConst<T>,  RowBlendSrcAlpha<T>, RowBlendSrcAlphaScaled<T>, RowRampBlend,
        RowCrossfade<T>,  RowAddSaturate,   RowAddScaled<T>,  RowAddSrcAlpha,
        RowAddSrcAlphaScaled, RowSubtract,  RowMultiply<T>,   RowScreen<T>,
        RowScreenScaled,  RowMax,           RowMin,           RowLinearBurn,
        RowLinearLight,   RowAverage2x2,    RowAlphaOver,     RowAlphaOverScaled,
        RowAlphaOverBoth, RowAlphaOverBothScaled,
    };
}

constexpr PixelKernelTable kModelTier1 = MakeModelTable<1>();
constexpr PixelKernelTable kModelTier2 = MakeModelTable<2>();

}  // namespace

const PixelKernelTable& ModelPixelKernels(int tier) { return tier <= 1 ? kModelTier1 : kModelTier2; }

PixelKernelTable g_PixelKernels = kModelTier1;
int g_PixelKernelTier = 1;
