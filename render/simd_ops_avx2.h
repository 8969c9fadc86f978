// Private to render/: the AVX2 operations (32 bytes, eight pixels per vector) with the names of
// Sse2Ops. Include it only after `#pragma GCC target("avx2")`, with every standard header already
// included, so that only our own internal functions are compiled for AVX2.
#pragma once
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

// Static wrappers over AVX2 intrinsics, one vector of kBytes bytes; most integer operations act on
// each 128-bit half separately, as the SSE2 forms do on one register.
struct Avx2Ops {
    using V = __m256i;
    using F = __m256;
    static constexpr size_t kBytes = 32;

    static V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static V Zero() { return _mm256_setzero_si256(); }
    static V Ones() { return _mm256_set1_epi32(-1); }
    static V Set8(int x) { return _mm256_set1_epi8(static_cast<char>(x)); }
    static V Set16(int x) { return _mm256_set1_epi16(static_cast<short>(x)); }
    static V Set32(int32_t x) { return _mm256_set1_epi32(x); }
    static F SetF(float x) { return _mm256_set1_ps(x); }

    // These zero-extend bytes to 16 bits per half: Lo8 takes bytes 0..7 of each half and Hi8 bytes
    // 8..15, so results are grouped by half, not in memory order.
    static V Lo8(V v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
    static V Hi8(V v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
    static V Lo16(V v) { return _mm256_unpacklo_epi16(v, _mm256_setzero_si256()); }
    static V Hi16(V v) { return _mm256_unpackhi_epi16(v, _mm256_setzero_si256()); }
    static V DupLo32(V v) { return _mm256_unpacklo_epi32(v, v); }
    static V DupHi32(V v) { return _mm256_unpackhi_epi32(v, v); }
    static V UnpackLo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V UnpackHi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    // PackU8 clamps signed 16-bit values to 0..255 and PackS16 clamps signed 32-bit values to the
    // int16 range, each half packed on its own.
    static V PackU8(V lo, V hi) { return _mm256_packus_epi16(lo, hi); }
    static V PackS16(V lo, V hi) { return _mm256_packs_epi32(lo, hi); }
    // Packs two vectors whose lanes each hold consecutive results, keeping memory order.
    static V PackU8Ordered(V lo, V hi) {
        // Packing per half leaves the quarters as lo0 hi0 lo1 hi1; the permute 3,1,2,0 reorders
        // them to lo0 lo1 hi0 hi1.
        return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
    }

    static V Add8(V a, V b) { return _mm256_add_epi8(a, b); }
    static V Sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
    static V AddSatU8(V a, V b) { return _mm256_adds_epu8(a, b); }
    static V SubSatU8(V a, V b) { return _mm256_subs_epu8(a, b); }
    // Rounds up: (a + b + 1) >> 1 per byte.
    static V AvgU8(V a, V b) { return _mm256_avg_epu8(a, b); }
    static V MaxU8(V a, V b) { return _mm256_max_epu8(a, b); }
    static V MinU8(V a, V b) { return _mm256_min_epu8(a, b); }

    static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V Mul16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    // The high 16 bits of each 32-bit product, unsigned here and signed next.
    static V MulHiU16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V MulHiS16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    static V Max16(V a, V b) { return _mm256_max_epi16(a, b); }
    static V Min16(V a, V b) { return _mm256_min_epi16(a, b); }
    // Comparisons give all-ones or zero lanes; CmpGt is signed.
    static V CmpEq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
    static V CmpGt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    // A shift count of 16 or more yields zero for the logical and left shifts.
    template <int N> static V Srl16(V v) { return _mm256_srli_epi16(v, N); }
    template <int N> static V Sra16(V v) { return _mm256_srai_epi16(v, N); }
    template <int N> static V Sll16(V v) { return _mm256_slli_epi16(v, N); }

    static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    // Multiplies signed 16-bit pairs and adds each adjacent pair into one 32-bit lane.
    static V Madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V Mul32(V a, V b) { return _mm256_mullo_epi32(a, b); }
    static V CmpEq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    static V CmpGt32(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
    template <int N> static V Srl32(V v) { return _mm256_srli_epi32(v, N); }
    template <int N> static V Sra32(V v) { return _mm256_srai_epi32(v, N); }
    template <int N> static V Sll32(V v) { return _mm256_slli_epi32(v, N); }
    template <int Imm> static V Shuf32(V v) { return _mm256_shuffle_epi32(v, Imm); }

    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
    static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    // Takes a where the mask byte's top bit is set, else b, the reverse of the intrinsic's operand
    // order.
    static V Select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
    static bool Any(V mask) { return _mm256_movemask_epi8(mask) != 0; }

    // Copies 16-bit word 3 of each 64-bit group to all four words, spreading each widened pixel's
    // fourth channel over its channels.
    static V BcastAlpha16(V w) {
        return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(w, 0xFF), 0xFF);
    }

    static F ToF(V v) { return _mm256_cvtepi32_ps(v); }
    static V TruncI(F f) { return _mm256_cvttps_epi32(f); }
    static F SubF(F a, F b) { return _mm256_sub_ps(a, b); }
    static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static F DivF(F a, F b) { return _mm256_div_ps(a, b); }
    static F MaxF(F a, F b) { return _mm256_max_ps(a, b); }
    static F SqrtF(F a) { return _mm256_sqrt_ps(a); }

    // Reads table[idx] for each of the eight signed 32-bit indices, scaled by 4 bytes.
    static V Gather32(const int32_t* table, V idx) { return _mm256_i32gather_epi32(table, idx, 4); }
};

}  // namespace
