// Private to render/: the SSE2 operations the shared kernel templates are written in (16 bytes, four
// pixels per vector). The AVX2 file offers the same names on 32 bytes, working per 128-bit lane
// wherever SSE2 works on the whole register, so unpack/pack pairs keep their order.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

// Every member is a static wrapper over one SSE2 intrinsic or a short sequence of them, so a
// kernel template instantiated with this type calls them without an instance, and V and F name the
// integer and float registers.
struct Sse2Ops {
    using V = __m128i;
    using F = __m128;
    // Four 32-bit pixels per vector, so a kernel's main loop steps 16 bytes at a time.
    static constexpr size_t kBytes = 16;

    // Unaligned load: p needs no 16-byte alignment, but all 16 bytes from p must be readable.
    static V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V Zero() { return _mm_setzero_si128(); }
    // All bits set, the "true" mask that Select, AndNot and the compares work with.
    static V Ones() { return _mm_set1_epi32(-1); }
    static V Set8(int x) { return _mm_set1_epi8(static_cast<char>(x)); }
    static V Set16(int x) { return _mm_set1_epi16(static_cast<short>(x)); }
    static V Set32(int32_t x) { return _mm_set1_epi32(x); }
    static F SetF(float x) { return _mm_set1_ps(x); }

    // Widening (zero-extending) and narrowing.
    static V Lo8(V v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    // Zero-extends bytes 8 to 15 into words; with Lo8 it covers the whole register, and
    // PackU8(Lo8(v), Hi8(v)) gives v back.
    static V Hi8(V v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
    static V Lo16(V v) { return _mm_unpacklo_epi16(v, _mm_setzero_si128()); }
    static V Hi16(V v) { return _mm_unpackhi_epi16(v, _mm_setzero_si128()); }
    // Duplicates lanes 0 and 1 into {v0, v0, v1, v1}; DupHi32 does the same with lanes 2 and 3.
    static V DupLo32(V v) { return _mm_unpacklo_epi32(v, v); }
    static V DupHi32(V v) { return _mm_unpackhi_epi32(v, v); }
    static V UnpackLo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V UnpackHi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
    // Saturates signed words to 0..255: -5 becomes 0 and 300 becomes 255, with lo's words in bytes
    // 0 to 7 and hi's words in bytes 8 to 15.
    static V PackU8(V lo, V hi) { return _mm_packus_epi16(lo, hi); }
    static V PackS16(V lo, V hi) { return _mm_packs_epi32(lo, hi); }
    // Same as PackU8 here, because a 128-bit register is a single lane and needs no reordering.
    static V PackU8Ordered(V lo, V hi) { return _mm_packus_epi16(lo, hi); }

    static V Add8(V a, V b) { return _mm_add_epi8(a, b); }
    static V Sub8(V a, V b) { return _mm_sub_epi8(a, b); }
    static V AddSatU8(V a, V b) { return _mm_adds_epu8(a, b); }
    static V SubSatU8(V a, V b) { return _mm_subs_epu8(a, b); }
    // Rounds up: (a + b + 1) >> 1, so 1 and 2 average to 2.
    static V AvgU8(V a, V b) { return _mm_avg_epu8(a, b); }
    static V MaxU8(V a, V b) { return _mm_max_epu8(a, b); }
    static V MinU8(V a, V b) { return _mm_min_epu8(a, b); }

    static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V Mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
    // High 16 bits of the unsigned product, a multiply by x / 65536: 0x8000 times 200 is 6553600,
    // and its high word is 100.
    static V MulHiU16(V a, V b) { return _mm_mulhi_epu16(a, b); }
    static V MulHiS16(V a, V b) { return _mm_mulhi_epi16(a, b); }
    static V Max16(V a, V b) { return _mm_max_epi16(a, b); }
    static V Min16(V a, V b) { return _mm_min_epi16(a, b); }
    static V CmpEq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
    static V CmpGt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
    template <int N> static V Srl16(V v) { return _mm_srli_epi16(v, N); }
    template <int N> static V Sra16(V v) { return _mm_srai_epi16(v, N); }
    template <int N> static V Sll16(V v) { return _mm_slli_epi16(v, N); }

    static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    // Multiplies signed words and adds each adjacent pair into one 32-bit lane.
    static V Madd16(V a, V b) { return _mm_madd_epi16(a, b); }
    // Low 32 bits of the products (SSE2 has only the even-lane 32 x 32 -> 64 multiply).
    static V Mul32(V a, V b) {
        // even holds the 64-bit products of lanes 0 and 2; odd shifts lanes 1 and 3 down into even
        // positions first.
        const V even = _mm_mul_epu32(a, b);
        const V odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        // _MM_SHUFFLE(0, 0, 2, 0) brings each product's low half to dwords 0 and 1, and the unpack
        // interleaves them back into lanes 0, 1, 2, 3; the low 32 bits are the same whether the
        // lanes are read signed or unsigned.
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }
    static V CmpEq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    static V CmpGt32(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    template <int N> static V Srl32(V v) { return _mm_srli_epi32(v, N); }
    template <int N> static V Sra32(V v) { return _mm_srai_epi32(v, N); }
    template <int N> static V Sll32(V v) { return _mm_slli_epi32(v, N); }
    template <int Imm> static V Shuf32(V v) { return _mm_shuffle_epi32(v, Imm); }

    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
    static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
    // Bitwise choice: it takes whole lanes only when each mask lane is all ones or all zeros, as
    // the compares produce.
    static V Select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
    // True when the top bit of any byte is set, so any true lane of a compare mask counts.
    static bool Any(V mask) { return _mm_movemask_epi8(mask) != 0; }

    // Words of each pixel's alpha (word 3 of each group of four) in all four words.
    static V BcastAlpha16(V w) {
        // The 0xFF control copies word 3 into words 0 to 3 and word 7 into words 4 to 7, once for
        // each widened pixel of the register.
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0xFF), 0xFF);
    }

    static F ToF(V v) { return _mm_cvtepi32_ps(v); }
    // Truncates toward zero: 2.7 gives 2 and -2.7 gives -2.
    static V TruncI(F f) { return _mm_cvttps_epi32(f); }
    static F SubF(F a, F b) { return _mm_sub_ps(a, b); }
    static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
    static F DivF(F a, F b) { return _mm_div_ps(a, b); }
    static F MaxF(F a, F b) { return _mm_max_ps(a, b); }
    static F SqrtF(F a) { return _mm_sqrt_ps(a); }

    // table[idx] per 32-bit lane; idx lanes lie in 0..255.
    static V Gather32(const int32_t* table, V idx) {
        alignas(16) int32_t i[4];
        // SSE2 has no gather, so the lanes go through an aligned stack buffer and are read back
        // with scalar table loads.
        _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
        return _mm_setr_epi32(table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
    }
};

}  // namespace
