#include "layers/text/glyph_blend.h"

#include <immintrin.h>

#include <array>

namespace {

// ceil(2^32 / d): x / d == (x x kReciprocal[d]) >> 32 for 0 <= x < 2^16 and d in 1..256.
struct ReciprocalTable {
    std::array<uint64_t, 257> v{};
    ReciprocalTable() {
        for (uint64_t d = 1; d <= 256; ++d) v[d] = ((uint64_t{1} << 32) + d - 1) / d;
    }
};
const ReciprocalTable kReciprocal;

// (s - c) x a / den, truncating toward zero, with den's reciprocal.
inline int32_t ScaledDelta(int32_t s, int32_t c, int32_t a, uint64_t reciprocal) {
    const int32_t x = (s - c) * a;
    const int32_t sign = x >> 31;  // 0 or -1
    const auto q = static_cast<int32_t>((static_cast<uint64_t>((x ^ sign) - sign) * reciprocal) >> 32);
    return (q ^ sign) - sign;
}

inline int32_t InkAlpha(uint8_t n) { return n * 18 + 1 < 256 ? n * 18 + 1 : 256; }

}  // namespace

uint32_t BlendInkOver(uint32_t dst, uint32_t s, int32_t a) {
    const int32_t d = static_cast<int32_t>(dst >> 24);
    const int32_t na = a + d - ((d * a) >> 8) - 1;
    const uint64_t reciprocal = kReciprocal.v[static_cast<size_t>(na + 1)];
    uint32_t out = static_cast<uint32_t>(na) << 24;
    for (int shift : {16, 8, 0}) {
        const int32_t sc = static_cast<int32_t>(s >> shift & 0xFF), cc = static_cast<int32_t>(dst >> shift & 0xFF);
        out |= static_cast<uint32_t>(cc + ScaledDelta(sc, cc, a, reciprocal)) << shift;
    }
    return out;
}

void BlendInkRowScalar(uint32_t* dst, const uint8_t* ink, int32_t count, uint32_t colour) {
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t n = ink[i];
        const uint32_t d = dst[i] >> 24;
        if (n >= 15) dst[i] = colour | 0xFF000000u;  // full ink: the colour, opaque
        else if (n == 0 && d == 255) continue;      // no ink over an opaque pixel changes nothing
        else if (n == 0 && d == 0) dst[i] = colour;  // no ink over a clear pixel: the colour, still clear
        else dst[i] = BlendInkOver(dst[i], colour, InkAlpha(n));
    }
}

// Vectors pass only between functions of this file, so the ABI note does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// One channel of eight pixels: c + (s - c) x a / den, truncating toward zero, shifted into place.
__attribute__((target("avx2"))) static inline __m256i BlendChannel(__m256i px, __m256i a, __m256 inverse, __m256i s,
                                                                   int shift) {
    const __m256 quarter = _mm256_set1_ps(0.25f);
    const __m256i c = _mm256_and_si256(_mm256_srli_epi32(px, shift), _mm256_set1_epi32(0xFF));
    const __m256i delta = _mm256_sub_epi32(s, c);
    // |s - c| x a < 2^16 with both factors below 2^16: the 16-bit product of the low halves is exact.
    const __m256i x = _mm256_mullo_epi16(_mm256_abs_epi32(delta), a);
    const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(x), quarter), inverse));
    return _mm256_slli_epi32(_mm256_add_epi32(c, _mm256_sign_epi32(q, delta)), shift);
}

// Eight pixels at a time. The quotient x / den (x = |s - c| x a < 2^16, den <= 256) is taken as
// (x + 1/4) times the float reciprocal of den: the product is within x / den x 2^-23 < 1/128 / den of
// (x + 1/4) / den, which lies at least 1/4 / den above the true quotient's integer part and at least
// 3/4 / den below the next integer, so its truncation is the exact quotient.
__attribute__((target("avx2"))) void BlendInkRowAvx2(uint32_t* dst, const uint8_t* ink, int32_t count,
                                                     uint32_t colour) {
    int32_t i = 0;
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i max256 = _mm256_set1_epi32(256);
    const __m256i sr = _mm256_set1_epi32(static_cast<int32_t>(colour >> 16 & 0xFF));
    const __m256i sg = _mm256_set1_epi32(static_cast<int32_t>(colour >> 8 & 0xFF));
    const __m256i sb = _mm256_set1_epi32(static_cast<int32_t>(colour & 0xFF));
    for (; i + 8 <= count; i += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i n = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ink + i)));
        // a = min(18 n + 1, 256); d x a < 2^16, so the 16-bit product is exact.
        const __m256i n18 = _mm256_add_epi32(_mm256_slli_epi32(n, 4), _mm256_slli_epi32(n, 1));
        const __m256i a = _mm256_min_epi32(_mm256_add_epi32(n18, one), max256);
        const __m256i d = _mm256_srli_epi32(px, 24);
        const __m256i na = _mm256_sub_epi32(
            _mm256_sub_epi32(_mm256_add_epi32(a, d), _mm256_srli_epi32(_mm256_mullo_epi16(d, a), 8)), one);
        const __m256i den = _mm256_add_epi32(na, one);
        const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(den));
        const __m256i out = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(na, 24), BlendChannel(px, a, inverse, sr, 16)),
            _mm256_or_si256(BlendChannel(px, a, inverse, sg, 8), BlendChannel(px, a, inverse, sb, 0)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
    }
    BlendInkRowScalar(dst + i, ink + i, count - i, colour);
}
#pragma GCC diagnostic pop

bool GlyphBlendHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();  // may run from a static initializer, before the library's own
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

BlendInkRowFn ChosenBlendInkRow() { return GlyphBlendHasAvx2() ? BlendInkRowAvx2 : BlendInkRowScalar; }
