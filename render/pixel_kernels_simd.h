// Private to render/: the pixel-row kernels written once over an operations struct (Sse2Ops or
// Avx2Ops), instantiated by pixel_kernels_sse2.cpp and pixel_kernels_avx2.cpp.
//
// Each routine runs whole vectors over the part of the row where its tier's formula is uniform and
// hands the rest to K::Next(tier) (the next narrower table, ending at the portable model). The
// tiers' vector steps always start at the row start (or, for tier 2's slots 4 to 6, after the
// leading pixel that brings the destination to an 8-byte boundary) and cover pairs of pixels, so a
// tail that starts a multiple of 8 bytes later is covered exactly as the model covers it.
//
// K provides `using O = ...Ops` and `static const PixelKernelTable& Next(int tier)`.
// Arithmetic notes: products of a byte and a weight of at most 256 fit unsigned 16 bits; so does
// d x (256 - w) + s x w. Per-pixel alpha maths runs in 32-bit lanes (one pixel per lane).
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/blend_kernels.h"
#include "render/pixel_kernels.h"

namespace {

template <class K, int T>
struct PixelSimd {
    using O = typename K::O;
    using V = typename O::V;
    static constexpr size_t kB = O::kBytes;

    static const PixelKernelTable& Next() { return K::Next(T); }
    static size_t BodyEnd(size_t i, size_t n) { return i + (n - i) / kB * kB; }

    static V ColourMask() { return O::Set32(0x00FFFFFF); }
    // (d x (256 - w) + s x w) >> 8 on words, w in 0..256: d + floor((s - d) x w / 256).
    static V LerpWords(V d, V s, V w) {
        return O::template Srl16<8>(O::Add16(O::Mul16(d, O::Sub16(O::Set16(256), w)), O::Mul16(s, w)));
    }
    // floor(x / 255) for 32-bit lanes x in 0..65535.
    static V Div255x32(V x) {
        return O::template Srl32<8>(O::Add32(O::Add32(x, O::Set32(1)), O::template Srl32<8>(x)));
    }
    // floor(x / 255) for words x in 0..65535.
    static V Div255x16(V x) { return O::template Srl16<7>(O::MulHiU16(x, O::Set16(0x8081))); }
    // trunc(num / den) for non-negative 32-bit lanes below 2^24; 0 where den is 0. Exact: a quotient
    // that is not whole lies at least 1/den from a whole number, far more than the rounding error.
    static V DivTrunc(V num, V den) {
        const V q = O::TruncI(O::DivF(O::ToF(num), O::ToF(den)));
        return O::AndNot(O::CmpEq32(den, O::Zero()), q);
    }
    // floor(256 x A / O) for 32-bit lanes num = 256 x A, den = O with A <= O <= 255 (the alpha-over
    // weight, at most 256). Where O is 0 so is A, and 0 / 1 gives the weight 0 without a mask.
    static V OverWeightDiv(V num, V den) {
        return O::TruncI(O::DivF(O::ToF(num), O::MaxF(O::ToF(den), O::SetF(1.0f))));
    }
    // d + floor((s - d) x w / 256) on words, w in 0..256 given as 2w: (s - d) x 128 fits a signed
    // word, and the high half of its product with 2w is the floor of (s - d) x w / 256.
    static V LerpWordsSigned(V d, V s, V w2) {
        return O::Add16(d, O::MulHiS16(O::template Sll16<7>(O::Sub16(s, d)), w2));
    }
    // Each 32-bit lane's low word repeated into both words.
    static V WordPair(V w32) { return O::Or(w32, O::template Sll32<16>(w32)); }

    // Tier 2 slots 4..6: the leading pixel that brings the destination to an 8-byte boundary goes to
    // the model; a destination that is not 4-byte aligned is all leading pixels. Returns false when
    // the whole row was handed on.
    template <class Call>
    static bool Lead(const uint8_t* dst, size_t n, size_t& i, Call call) {
        i = 0;
        if constexpr (T == 2) {
            const uintptr_t a = reinterpret_cast<uintptr_t>(dst);
            if (a & 3) {
                call(0, n);
                return false;
            }
            if ((a & 7) && n >= 4) {
                call(0, 4);
                i = 4;
            }
        }
        return true;
    }

    // ---- slots 0..3 ------------------------------------------------------------------------------

    static void RowZero(uint8_t* dst, size_t n) { Next().RowZero(dst, n); }
    static void RowFill8(uint8_t* dst, size_t n, uint32_t value) { Next().RowFill8(dst, n, value); }
    static void RowFill32(uint8_t* dst, size_t n, uint32_t value) {
        const V v = O::Set32(static_cast<int32_t>(value));
        size_t i = 0;
        for (const size_t end = BodyEnd(0, n); i < end; i += kB) O::Store(dst + i, v);
        if (i < n) Next().RowFill32(dst + i, n - i, value);
    }
    static void RowCopy(uint8_t* dst, const uint8_t* src, size_t n) { Next().RowCopy(dst, src, n); }

    // ---- slots 4 and 8 ---------------------------------------------------------------------------

    // The t = 128 step: tier 1 (d >> 1) + (s >> 1), tier 2 the rounded average.
    static V HalfStep(V d, V s) {
        const V avg = O::AvgU8(d, s);
        if constexpr (T == 1) return O::Sub8(avg, O::And(O::Or(d, s), O::Set8(1)));
        return avg;
    }
    static V LerpBytes(V d, V s, V w) {
        return O::PackU8(LerpWords(O::Lo8(d), O::Lo8(s), w), LerpWords(O::Hi8(d), O::Hi8(s), w));
    }

    static void RowLerpConst(uint8_t* dst, const uint8_t* src, int t, size_t n) {
        size_t i;
        if (!Lead(dst, n, i, [&](size_t at, size_t len) { Next().RowLerpConst(dst + at, src + at, t, len); }))
            return;
        const size_t end = BodyEnd(i, n);
        if (t == 128) {
            for (; i < end; i += kB) O::Store(dst + i, HalfStep(O::Load(dst + i), O::Load(src + i)));
        } else {
            const V w = O::Set16(t);
            for (; i < end; i += kB) O::Store(dst + i, LerpBytes(O::Load(dst + i), O::Load(src + i), w));
        }
        if (i < n) Next().RowLerpConst(dst + i, src + i, t, n - i);
    }

    static void RowCrossfade(uint8_t* dst, const uint8_t* a, const uint8_t* b, int t, size_t n) {
        size_t i = 0;
        const size_t end = BodyEnd(0, n);
        if (t == 128) {
            for (; i < end; i += kB) O::Store(dst + i, HalfStep(O::Load(a + i), O::Load(b + i)));
        } else {
            const V w = O::Set16(t);
            for (; i < end; i += kB) O::Store(dst + i, LerpBytes(O::Load(a + i), O::Load(b + i), w));
        }
        if (i < n) Next().RowCrossfade(dst + i, a + i, b + i, t, n - i);
    }

    // ---- slots 5 and 6 ---------------------------------------------------------------------------

    // Vector step of slots 5 and 6 in both tiers with per-pixel weight k (words):
    // (s x (k + 1) + d x (256 - k)) >> 8.
    static V SrcAlphaWords(V d, V s, V k) {
        const V sk = O::Mul16(s, O::Add16(k, O::Set16(1)));
        const V dk = O::Mul16(d, O::Sub16(O::Set16(256), k));
        return O::template Srl16<8>(O::Add16(sk, dk));
    }

    static void RowBlendSrcAlpha(uint8_t* dst, const uint8_t* src, size_t n) {
        size_t i;
        if (!Lead(dst, n, i, [&](size_t at, size_t len) { Next().RowBlendSrcAlpha(dst + at, src + at, len); }))
            return;
        for (const size_t end = BodyEnd(i, n); i < end; i += kB) {
            const V d = O::Load(dst + i), s = O::Load(src + i);
            const V sl = O::Lo8(s), sh = O::Hi8(s);
            O::Store(dst + i, O::PackU8(SrcAlphaWords(O::Lo8(d), sl, O::BcastAlpha16(sl)),
                                        SrcAlphaWords(O::Hi8(d), sh, O::BcastAlpha16(sh))));
        }
        if (i < n) Next().RowBlendSrcAlpha(dst + i, src + i, n - i);
    }

    static void RowBlendSrcAlphaScaled(uint8_t* dst, const uint8_t* src, int t, size_t n) {
        size_t i;
        if (!Lead(dst, n, i,
                  [&](size_t at, size_t len) { Next().RowBlendSrcAlphaScaled(dst + at, src + at, t, len); }))
            return;
        const V tv = O::Set16(t);
        for (const size_t end = BodyEnd(i, n); i < end; i += kB) {
            const V d = O::Load(dst + i), s = O::Load(src + i);
            const V sl = O::Lo8(s), sh = O::Hi8(s);
            const V kl = O::template Srl16<8>(O::Mul16(O::BcastAlpha16(sl), tv));
            const V kh = O::template Srl16<8>(O::Mul16(O::BcastAlpha16(sh), tv));
            O::Store(dst + i, O::PackU8(SrcAlphaWords(O::Lo8(d), sl, kl), SrcAlphaWords(O::Hi8(d), sh, kh)));
        }
        if (i < n) Next().RowBlendSrcAlphaScaled(dst + i, src + i, t, n - i);
    }

    // ---- slot 7 ----------------------------------------------------------------------------------

    // Reference step: ramp weight r at the rule pixel's blue byte; if r > 1, B, G, R become
    // d - floor((d - s) x r / 256) = (d x (256 - r) + s x r + 255) >> 8; else unchanged.
    static V RampPixels(V d, V s, V rule) {
        V r = O::Gather32(ActiveAlphaRamp(), O::And(rule, O::Set32(0xFF)));
        r = O::And(r, O::CmpGt32(r, O::Set32(1)));  // r = 0 leaves the pixel as it is
        const V rw = WordPair(r);
        auto half = [&](V dw, V sw, V rh) {
            const V mix = O::Add16(O::Mul16(dw, O::Sub16(O::Set16(256), rh)), O::Mul16(sw, rh));
            return O::template Srl16<8>(O::Add16(mix, O::Set16(255)));
        };
        const V out = O::PackU8(half(O::Lo8(d), O::Lo8(s), O::DupLo32(rw)), half(O::Hi8(d), O::Hi8(s), O::DupHi32(rw)));
        return O::Select(ColourMask(), out, d);
    }

    static void RowRampBlend(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int position, int vagueness,
                             size_t n) {
        size_t i = 0;
        for (const size_t end = BodyEnd(0, n); i < end; i += kB)
            O::Store(dst + i, RampPixels(O::Load(dst + i), O::Load(src + i), O::Load(rule + i)));
        if (i < n) Next().RowRampBlend(dst + i, src + i, rule + i, position, vagueness, n - i);
    }

    // ---- slots 9..20 -----------------------------------------------------------------------------

    // Applies op(d, s) -> bytes over whole vectors, then hands the rest on.
    template <class Op, class Rest>
    static void Bytewise(uint8_t* dst, const uint8_t* src, size_t n, Op op, Rest rest) {
        size_t i = 0;
        for (const size_t end = BodyEnd(0, n); i < end; i += kB)
            O::Store(dst + i, op(O::Load(dst + i), O::Load(src + i)));
        if (i < n) rest(i);
    }
    // Applies op(dWords, sWords) -> words to both halves.
    template <class Op>
    static V Halves(V d, V s, Op op) {
        return O::PackU8(op(O::Lo8(d), O::Lo8(s)), op(O::Hi8(d), O::Hi8(s)));
    }

    static void RowAddSaturate(uint8_t* dst, const uint8_t* src, size_t n) {
        Bytewise(dst, src, n, [](V d, V s) { return O::AddSatU8(d, s); },
                 [&](size_t i) { Next().RowAddSaturate(dst + i, src + i, n - i); });
    }

    static void RowAddScaled(uint8_t* dst, const uint8_t* src, int t, size_t n) {
        const V tv = O::Set16(t);
        Bytewise(
            dst, src, n,
            [&](V d, V s) {
                if constexpr (T == 1) {
                    const V add = O::PackU8(O::template Srl16<8>(O::Mul16(O::Lo8(s), tv)),
                                            O::template Srl16<8>(O::Mul16(O::Hi8(s), tv)));
                    return O::AddSatU8(d, add);
                } else {
                    const V m = O::SubSatU8(O::AddSatU8(d, s), d);  // min(255, d + s) - d
                    return Halves(d, m, [&](V dw, V mw) { return O::Add16(dw, O::template Srl16<8>(O::Mul16(mw, tv))); });
                }
            },
            [&](size_t i) { Next().RowAddScaled(dst + i, src + i, t, n - i); });
    }

    // B, G, R: d + ((min(255, d + s) - d) x w) >> 8 with a per-pixel weight; alpha unchanged.
    template <class Weight>
    static V AddWeighted(V d, V s, Weight weight) {
        const V m = O::SubSatU8(O::AddSatU8(d, s), d);
        auto half = [&](V dw, V mw, V sw) { return O::Add16(dw, O::template Srl16<8>(O::Mul16(mw, weight(sw)))); };
        const V out = O::PackU8(half(O::Lo8(d), O::Lo8(m), O::Lo8(s)), half(O::Hi8(d), O::Hi8(m), O::Hi8(s)));
        return O::Select(ColourMask(), out, d);
    }

    static void RowAddSrcAlpha(uint8_t* dst, const uint8_t* src, int ignored, size_t n) {
        Bytewise(
            dst, src, n,
            [](V d, V s) { return AddWeighted(d, s, [](V sw) { return O::Add16(O::BcastAlpha16(sw), O::Set16(1)); }); },
            [&](size_t i) { Next().RowAddSrcAlpha(dst + i, src + i, ignored, n - i); });
    }

    static void RowAddSrcAlphaScaled(uint8_t* dst, const uint8_t* src, int t, size_t n) {
        const V t2 = O::Set16(2 * t);
        // ((A + 1) x t) >> 8 = high word of ((A + 1) << 7) x (2 t); both factors fit 16 bits.
        auto weight = [&](V sw) {
            return O::MulHiU16(O::template Sll16<7>(O::Add16(O::BcastAlpha16(sw), O::Set16(1))), t2);
        };
        Bytewise(dst, src, n, [&](V d, V s) { return AddWeighted(d, s, weight); },
                 [&](size_t i) { Next().RowAddSrcAlphaScaled(dst + i, src + i, t, n - i); });
    }

    static void RowSubtract(uint8_t* dst, const uint8_t* src, size_t n) {
        Bytewise(dst, src, n, [](V d, V s) { return O::SubSatU8(s, d); },
                 [&](size_t i) { Next().RowSubtract(dst + i, src + i, n - i); });
    }

    static V MulPlusOne(V dw, V sw) { return O::template Srl16<8>(O::Mul16(dw, O::Add16(sw, O::Set16(1)))); }

    static void RowMultiply(uint8_t* dst, const uint8_t* src, size_t n) {
        Bytewise(dst, src, n, [](V d, V s) { return Halves(d, s, [](V dw, V sw) { return MulPlusOne(dw, sw); }); },
                 [&](size_t i) { Next().RowMultiply(dst + i, src + i, n - i); });
    }

    static void RowScreen(uint8_t* dst, const uint8_t* src, size_t n) {
        Bytewise(dst, src, n,
                 [](V d, V s) {
                     return Halves(d, s, [](V dw, V sw) { return O::Sub16(O::Add16(sw, dw), MulPlusOne(dw, sw)); });
                 },
                 [&](size_t i) { Next().RowScreen(dst + i, src + i, n - i); });
    }

    static void RowScreenScaled(uint8_t* dst, const uint8_t* src, int t, size_t n) {
        const V tv = O::Set16(t);
        Bytewise(dst, src, n,
                 [&](V d, V s) {
                     return Halves(d, s, [&](V dw, V sw) {
                         const V rise = O::Sub16(sw, Div255x16(O::Mul16(sw, dw)));  // screen - d
                         return O::Add16(dw, O::template Srl16<8>(O::Mul16(rise, tv)));
                     });
                 },
                 [&](size_t i) { Next().RowScreenScaled(dst + i, src + i, t, n - i); });
    }

    static void RowMax(uint8_t* dst, const uint8_t* src, size_t n) {
        Bytewise(dst, src, n, [](V d, V s) { return O::MaxU8(d, s); },
                 [&](size_t i) { Next().RowMax(dst + i, src + i, n - i); });
    }
    static void RowMin(uint8_t* dst, const uint8_t* src, size_t n) {
        Bytewise(dst, src, n, [](V d, V s) { return O::MinU8(d, s); },
                 [&](size_t i) { Next().RowMin(dst + i, src + i, n - i); });
    }
    static void RowLinearBurn(uint8_t* dst, const uint8_t* src, size_t n) {
        // max(0, s + d - 255) = s - min(s, 255 - d)
        Bytewise(dst, src, n, [](V d, V s) { return O::SubSatU8(s, O::Xor(d, O::Ones())); },
                 [&](size_t i) { Next().RowLinearBurn(dst + i, src + i, n - i); });
    }
    static void RowLinearLight(uint8_t* dst, const uint8_t* src, size_t n) {
        Bytewise(dst, src, n,
                 [](V d, V s) {
                     return Halves(d, s, [](V dw, V sw) { return O::Sub16(O::Add16(O::Add16(sw, sw), dw), O::Set16(256)); });
                 },
                 [&](size_t i) { Next().RowLinearLight(dst + i, src + i, n - i); });
    }

    // ---- slot 21 ---------------------------------------------------------------------------------

    // Sums of horizontally adjacent pixels of two rows, divided by 4: [p0+p1, p2+p3] per lane.
    static V PairAverage(V a, V b) {
        const V lo = O::Add16(O::Lo8(a), O::Lo8(b)), hi = O::Add16(O::Hi8(a), O::Hi8(b));
        return O::template Srl16<2>(O::Add16(O::UnpackLo64(lo, hi), O::UnpackHi64(lo, hi)));
    }

    static void RowAverage2x2(uint8_t* dst, const uint8_t* src, size_t sourceRowPixels, size_t pixels) {
        constexpr size_t kPixels = kB / 4;
        size_t j = 0;
        for (; j + kPixels <= pixels; j += kPixels) {
            const uint8_t* r0 = src + 8 * j;
            const uint8_t* r1 = r0 + 4 * sourceRowPixels;
            const V first = PairAverage(O::Load(r0), O::Load(r1));
            const V second = PairAverage(O::Load(r0 + kB), O::Load(r1 + kB));
            O::Store(dst + 4 * j, O::PackU8Ordered(first, second));
        }
        if (j < pixels) Next().RowAverage2x2(dst + 4 * j, src + 8 * j, sourceRowPixels, pixels - j);
    }

    // ---- slots 22..25 ----------------------------------------------------------------------------

    // Slots 22 and 24 from the destination alpha D (32-bit lanes): O = D + A - D x A / 255 and
    // w = 256 x A / O (at most 256); B, G, R move by w / 256; alpha becomes O.
    static V OverPixels(V d, V s, V da) {
        const V a = O::template Srl32<24>(s);
        const V out = O::Sub32(O::Add32(da, a), Div255x32(O::Madd16(da, a)));
        const V ww = WordPair(O::template Sll32<1>(OverWeightDiv(O::template Sll32<8>(a), out)));
        const V colour = O::PackU8(LerpWordsSigned(O::Lo8(d), O::Lo8(s), O::DupLo32(ww)),
                                   LerpWordsSigned(O::Hi8(d), O::Hi8(s), O::DupHi32(ww)));
        return O::Or(O::And(colour, ColourMask()), O::template Sll32<24>(out));
    }

    static void RowAlphaOver(uint8_t* dst, const uint8_t* src, size_t n) {
        Bytewise(dst, src, n, [](V d, V s) { return OverPixels(d, s, O::template Srl32<24>(d)); },
                 [&](size_t i) { Next().RowAlphaOver(dst + i, src + i, n - i); });
    }

    static void RowAlphaOverBoth(uint8_t* dst, const uint8_t* src, int t, size_t n) {
        const V tv = O::Set32(t);
        Bytewise(dst, src, n,
                 [&](V d, V s) {
                     const V da = O::And(O::template Srl32<8>(O::Madd16(O::template Srl32<24>(d), tv)), O::Set32(0xFF));
                     return OverPixels(d, s, da);
                 },
                 [&](size_t i) { Next().RowAlphaOverBoth(dst + i, src + i, t, n - i); });
    }

    // floor(x x w / 65536) on signed words x with unsigned words w (0..65535).
    static V MulShr16(V x, V w) { return O::Add16(O::MulHiS16(x, w), O::And(x, O::CmpGt16(O::Zero(), w))); }

    static void RowAlphaOverScaled(uint8_t* dst, const uint8_t* src, int t, size_t n) {
        const V tv = O::Set32(t);
        const V cap = O::Set32(65536);
        auto pixels = [&](V d, V s) {
            const V da = O::template Srl32<24>(d), a = O::template Srl32<24>(s);
            const V rest = O::Sub32(a, Div255x32(O::Madd16(da, a)));
            const V out = O::And(O::Add32(da, O::template Srl32<8>(O::Madd16(rest, tv))), O::Set32(0xFF));
            V w = O::Mul32(DivTrunc(O::template Sll32<8>(a), out), tv);
            w = O::Select(O::CmpGt32(w, cap), cap, w);  // the weight cap: never past the source
            const V full = O::CmpEq32(w, cap);
            const V ww = WordPair(O::And(w, O::Set32(0xFFFF)));
            auto half = [&](V dw, V sw, V wh, V fh) {
                const V x = O::Sub16(sw, dw);
                return O::Add16(dw, O::Select(fh, x, MulShr16(x, wh)));
            };
            const V colour = O::PackU8(half(O::Lo8(d), O::Lo8(s), O::DupLo32(ww), O::DupLo32(full)),
                                       half(O::Hi8(d), O::Hi8(s), O::DupHi32(ww), O::DupHi32(full)));
            return O::Or(O::And(colour, ColourMask()), O::template Sll32<24>(out));
        };
        Bytewise(dst, src, n, pixels, [&](size_t i) { Next().RowAlphaOverScaled(dst + i, src + i, t, n - i); });
    }

    static void RowAlphaOverBothScaled(uint8_t* dst, const uint8_t* src, int t1, int t2, size_t n) {
        const V t1v = O::Set32(t1), t2v = O::Set32(t2);
        const bool fullT2 = t2 == 256;
        const V t2w = O::Set16(t2 << 8);  // t2 x 256 as an unsigned word (t2 below 256)
        auto pixels = [&](V d, V s) {
            const V da = O::And(O::template Srl32<8>(O::Madd16(O::template Srl32<24>(d), t1v)), O::Set32(0xFF));
            const V a = O::template Srl32<24>(s);
            const V rest = O::Sub32(a, O::template Srl32<8>(O::Madd16(O::Add32(a, O::Set32(1)), da)));
            const V out = O::And(O::Add32(da, O::template Srl32<8>(O::Madd16(rest, t2v))), O::Set32(0xFF));
            const V out1 = O::Add32(out, O::Set32(1));
            // One pixel's four channels: trunc(x x A / (O + 1)) from the words x (x in the low word).
            auto channelSteps = [&](V x32, V aj, V oj) {
                return O::TruncI(O::DivF(O::ToF(O::Madd16(x32, aj)), O::ToF(oj)));
            };
            auto half = [&](V dw, V sw, V a0, V o0, V a1, V o1) {
                const V diff = O::Sub16(sw, dw);
                const V x = fullT2 ? diff : MulShr16(diff, t2w);  // floor((s - d) x t2 / 256)
                V step = O::PackS16(channelSteps(O::Lo16(x), a0, o0), channelSteps(O::Hi16(x), a1, o1));
                // Kept between 0 and s - d, as in the model.
                step = O::Min16(O::Max16(step, O::Min16(diff, O::Zero())), O::Max16(diff, O::Zero()));
                return O::Add16(dw, step);
            };
            const V colour = O::PackU8(
                half(O::Lo8(d), O::Lo8(s), O::template Shuf32<0x00>(a), O::template Shuf32<0x00>(out1),
                     O::template Shuf32<0x55>(a), O::template Shuf32<0x55>(out1)),
                half(O::Hi8(d), O::Hi8(s), O::template Shuf32<0xAA>(a), O::template Shuf32<0xAA>(out1),
                     O::template Shuf32<0xFF>(a), O::template Shuf32<0xFF>(out1)));
            return O::Or(O::And(colour, ColourMask()), O::template Sll32<24>(out));
        };
        Bytewise(dst, src, n, pixels, [&](size_t i) { Next().RowAlphaOverBothScaled(dst + i, src + i, t1, t2, n - i); });
    }
};

template <class K, int T>
constexpr PixelKernelTable MakeSimdPixelTable() {
    using P = PixelSimd<K, T>;
    return PixelKernelTable{
        P::RowZero,          P::RowFill8,          P::RowFill32,        P::RowCopy,
        P::RowLerpConst,     P::RowBlendSrcAlpha,  P::RowBlendSrcAlphaScaled, P::RowRampBlend,
        P::RowCrossfade,     P::RowAddSaturate,    P::RowAddScaled,     P::RowAddSrcAlpha,
        P::RowAddSrcAlphaScaled, P::RowSubtract,   P::RowMultiply,      P::RowScreen,
        P::RowScreenScaled,  P::RowMax,            P::RowMin,           P::RowLinearBurn,
        P::RowLinearLight,   P::RowAverage2x2,     P::RowAlphaOver,     P::RowAlphaOverScaled,
        P::RowAlphaOverBoth, P::RowAlphaOverBothScaled,
    };
}

}  // namespace
