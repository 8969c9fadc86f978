// Private to render/: the per-mode row-blend kernels written once over an operations struct
// (Sse2Ops or Avx2Ops), instantiated by blend_kernels_sse2.cpp and blend_kernels_avx2.cpp.
//
// The model reads F(s, d) from the lookup tables; here each mode's F is computed in closed form on
// 16-bit words, which must agree with the tables for all 65,536 (s, d) pairs. Divisions go through
// single-precision floats: every quotient here is below 2^16 with a divisor of at most 256, so a
// quotient that is not whole lies further from a whole number than the rounding error, and the
// truncation is exact. Row ends go to K::Next(), the next narrower generic table.
//
// K provides `using O = ...Ops` and `static const BlendKernelTable& Next()`.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/blend_kernels.h"

namespace {

template <class K>
struct BlendSimd {
    using O = typename K::O;
    using V = typename O::V;
    static constexpr size_t kB = O::kBytes;

    static V C(int x) { return O::Set16(x); }
    static V ColourMask() { return O::Set32(0x00FFFFFF); }
    static V Div255(V x) { return O::template Srl16<7>(O::MulHiU16(x, C(0x8081))); }
    // trunc(num / den) for unsigned words num and den >= 1, saturated to 32767.
    static V DivWords(V num, V den) {
        const V lo = O::TruncI(O::DivF(O::ToF(O::Lo16(num)), O::ToF(O::Lo16(den))));
        const V hi = O::TruncI(O::DivF(O::ToF(O::Hi16(num)), O::ToF(O::Hi16(den))));
        return O::PackS16(lo, hi);
    }
    static V Clamp255(V x) { return O::Min16(O::Max16(x, O::Zero()), C(255)); }

    static V Overlay(V s, V d) {
        const V s2 = O::Add16(s, s);
        const V low = Div255(O::Mul16(s2, d));
        const V high = O::Add16(O::Sub16(O::Add16(d, d), C(257)), Div255(O::Mul16(s2, O::Sub16(C(256), d))));
        return O::Select(O::CmpGt16(C(128), d), low, O::Select(O::CmpEq16(d, C(128)), s, high));
    }

    // SoftLight without square roots where they cancel: with u = s - 128 and t = 16384 - c,
    // c = ceil(sqrt(256 - d)) in 1..16, |u x c| < 16384 leaves (u x t) >> 15 = floor(u / 2) for u <= 0
    // and (u x t) >> 16 = floor(u / 4) - (u > 0 and u % 4 = 0). Only s >= 128 over d <= 32 needs its
    // t = 16384 - (768 - 8 d) x sqrt(256 - d), computed in floats (truncation exact: every value lies at
    // least 0.02 from a whole number) and only when a lane needs it.
    static V SoftLight(V s, V d) {
        const V u = O::Sub16(s, C(128));
        const V stepLow = O::template Sra16<1>(u);
        const V multipleOf4 = O::And(O::CmpEq16(O::And(u, C(3)), O::Zero()), O::CmpGt16(u, O::Zero()));
        const V stepHigh = O::Add16(O::template Sra16<2>(u), multipleOf4);  // the mask is -1
        const V dark = O::And(O::CmpGt16(C(33), d), O::CmpGt16(s, C(127)));
        V step = O::Select(O::CmpGt16(C(128), s), stepLow, stepHigh);
        if (O::Any(dark)) {
            auto darkWeight = [](V d32) {
                const typename O::F root = O::SqrtF(O::ToF(O::Sub32(O::Set32(256), d32)));
                const typename O::F scaled = O::MulF(O::ToF(O::Sub32(O::Set32(768), O::template Sll32<3>(d32))), root);
                return O::TruncI(O::SubF(O::SetF(16384.0f), scaled));
            };
            const V t = O::PackS16(darkWeight(O::Lo16(d)), darkWeight(O::Hi16(d)));  // 4096..8721 where used
            step = O::Select(dark, O::MulHiU16(O::Add16(u, u), t), step);      // (u x t) >> 15, u >= 0
        }
        return Clamp255(O::Add16(d, step));
    }

    static V VividLight(V s, V d) {
        const V s2 = O::Add16(s, s);
        const V lowNum = O::Mul16(O::Max16(O::Sub16(O::Add16(d, s2), C(255)), O::Zero()), C(255));
        const V low = DivWords(lowNum, O::Max16(s2, C(1)));
        const V high = O::Min16(DivWords(O::Mul16(d, C(255)), O::Max16(O::Sub16(C(510), s2), C(1))), C(255));
        V f = O::Select(O::CmpGt16(C(128), s), low, high);
        f = O::Select(O::CmpEq16(s, O::Zero()), O::Zero(), f);
        return O::Select(O::CmpEq16(s, C(255)), C(255), f);
    }

    // F(s, d) of mode M on words 0..255.
    template <int M>
    static V F(V s, V d) {
        if constexpr (M == kBlendNormal) return s;
        else if constexpr (M == kBlendAdd) return O::Min16(O::Add16(s, d), C(255));
        else if constexpr (M == kBlendSubtract) return O::Max16(O::Sub16(s, d), O::Zero());
        else if constexpr (M == kBlendMultiply) return Div255(O::Mul16(s, d));
        else if constexpr (M == kBlendDivide) return O::Min16(DivWords(O::Mul16(s, C(255)), O::Max16(d, C(1))), C(255));
        else if constexpr (M == kBlendScreen) return O::Sub16(O::Add16(s, d), Div255(O::Mul16(s, d)));
        else if constexpr (M == kBlendLighten) return O::Max16(s, d);
        else if constexpr (M == kBlendDarken) return O::Min16(s, d);
        else if constexpr (M == kBlendDifference) return O::Sub16(O::Max16(s, d), O::Min16(s, d));
        else if constexpr (M == kBlendExclusion) {
            const V m = Div255(O::Mul16(s, d));
            return O::Sub16(O::Add16(s, d), O::Add16(m, m));
        } else if constexpr (M == kBlendOverlay) return Overlay(s, d);
        else if constexpr (M == kBlendColorDodge)
            return O::Min16(DivWords(O::template Sll16<8>(d), O::Sub16(C(256), s)), C(255));
        else if constexpr (M == kBlendColorBurn)
            return O::Max16(O::Sub16(C(255), DivWords(O::template Sll16<8>(O::Sub16(C(255), d)), O::Add16(s, C(1)))),
                            O::Zero());
        else if constexpr (M == kBlendLinearBurn) return O::Max16(O::Sub16(O::Add16(s, d), C(255)), O::Zero());
        else if constexpr (M == kBlendHardLight) return Overlay(d, s);
        else if constexpr (M == kBlendSoftLight) return SoftLight(s, d);
        else if constexpr (M == kBlendVividLight) return VividLight(s, d);
        else if constexpr (M == kBlendLinearLight) return Clamp255(O::Sub16(O::Add16(O::Add16(s, s), d), C(256)));
        else {
            static_assert(M == kBlendPinLight);
            const V s2 = O::Add16(s, s);
            return O::Select(O::CmpGt16(C(128), s), O::Min16(d, s2), O::Max16(d, O::Sub16(s2, C(255))));
        }
    }

    // (d x (256 - w) + f x w) >> 8 = d + floor((f - d) x w / 256), w in 0..256.
    static V LerpWords(V d, V f, V w) {
        return O::template Srl16<8>(O::Add16(O::Mul16(d, O::Sub16(C(256), w)), O::Mul16(f, w)));
    }
    // floor(x x w / 65536) on signed words x with unsigned words w.
    static V MulShr16(V x, V w) { return O::Add16(O::MulHiS16(x, w), O::And(x, O::CmpGt16(O::Zero(), w))); }
    // The rule ramp's weight per pixel, 0 where it is 1 or less (the pixel stays).
    static V RampWeights(V rule) {
        const V r = O::Gather32(ActiveAlphaRamp(), O::And(rule, O::Set32(0xFF)));
        return O::And(r, O::CmpGt32(r, O::Set32(1)));
    }
    static V WordPair(V w32) { return O::Or(w32, O::template Sll32<16>(w32)); }

    // Runs op(d, s[, rule]) over whole vectors and hands the rest on.
    template <class Op, class Rest>
    static void Rows(uint8_t* dst, const uint8_t* src, const uint8_t* rule, size_t n, Op op, Rest rest) {
        size_t i = 0;
        for (const size_t end = n / kB * kB; i < end; i += kB) {
            if constexpr (requires { op(O::Zero(), O::Zero(), O::Zero()); })
                O::Store(dst + i, op(O::Load(dst + i), O::Load(src + i), O::Load(rule + i)));
            else
                O::Store(dst + i, op(O::Load(dst + i), O::Load(src + i)));
        }
        if (i < n) rest(i);
    }

    // Variant 1.
    template <int M>
    static void PlainOpaque(uint8_t* dst, const uint8_t* src, int o, size_t n) {
        Rows(dst, src, nullptr, n,
             [](V d, V s) { return O::PackU8(F<M>(O::Lo8(s), O::Lo8(d)), F<M>(O::Hi8(s), O::Hi8(d))); },
             [&](size_t i) { K::Next().plain[2 * M + 1](dst + i, src + i, o, n - i); });
    }

    // Variant 2 (Difference: truncation toward zero).
    template <int M>
    static void PlainScaled(uint8_t* dst, const uint8_t* src, int o, size_t n) {
        const V ow = C(o);
        auto half = [&](V dw, V sw) {
            const V f = F<M>(sw, dw);
            if constexpr (M == kBlendDifference) {
                const V magnitude = O::template Srl16<8>(O::Mul16(O::Sub16(O::Max16(f, dw), O::Min16(f, dw)), ow));
                return O::Select(O::CmpGt16(dw, f), O::Sub16(dw, magnitude), O::Add16(dw, magnitude));
            } else {
                return LerpWords(dw, f, ow);
            }
        };
        Rows(dst, src, nullptr, n,
             [&](V d, V s) { return O::PackU8(half(O::Lo8(d), O::Lo8(s)), half(O::Hi8(d), O::Hi8(s))); },
             [&](size_t i) { K::Next().plain[2 * M](dst + i, src + i, o, n - i); });
    }

    // B, G, R toward F by a per-pixel word weight (0..256); alpha kept.
    template <int M, class Weight>
    static V WeightedPixels(V d, V s, Weight weight) {
        auto half = [&](V dw, V sw, int which) { return LerpWords(dw, F<M>(sw, dw), weight(sw, which)); };
        const V out = O::PackU8(half(O::Lo8(d), O::Lo8(s), 0), half(O::Hi8(d), O::Hi8(s), 1));
        return O::Select(ColourMask(), out, d);
    }

    // Variant 3: weight A + 1.
    template <int M>
    static void AlphaOpaque(uint8_t* dst, const uint8_t* src, int o, size_t n) {
        Rows(dst, src, nullptr, n,
             [](V d, V s) {
                 return WeightedPixels<M>(d, s, [](V sw, int) { return O::Add16(O::BcastAlpha16(sw), C(1)); });
             },
             [&](size_t i) { K::Next().alpha[2 * M + 1](dst + i, src + i, o, n - i); });
    }

    // Variant 4: weight ((A + 1) x o) >> 8 = high word of ((A + 1) << 7) x (2 o).
    template <int M>
    static void AlphaScaled(uint8_t* dst, const uint8_t* src, int o, size_t n) {
        const V o2 = C(2 * o);
        auto weight = [&](V sw, int) {
            return O::MulHiU16(O::template Sll16<7>(O::Add16(O::BcastAlpha16(sw), C(1))), o2);
        };
        Rows(dst, src, nullptr, n, [&](V d, V s) { return WeightedPixels<M>(d, s, weight); },
             [&](size_t i) { K::Next().alpha[2 * M](dst + i, src + i, o, n - i); });
    }

    // Variant 5: weight r from the ramp.
    template <int M>
    static void Rule(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int position, int vagueness, size_t n) {
        Rows(dst, src, rule, n,
             [](V d, V s, V m) {
                 const V rw = WordPair(RampWeights(m));
                 return WeightedPixels<M>(d, s, [&](V, int which) { return which ? O::DupHi32(rw) : O::DupLo32(rw); });
             },
             [&](size_t i) { K::Next().rule[2 * M](dst + i, src + i, rule + i, position, vagueness, n - i); });
    }

    // Variant 6: weight (A + 1) x r (A x r for Normal), up to 65536, over 65536.
    template <int M>
    static void RuleAlpha(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int position, int vagueness,
                          size_t n) {
        auto pixels = [](V d, V s, V m) {
            V a = O::template Srl32<24>(s);
            if constexpr (M != kBlendNormal) a = O::Add32(a, O::Set32(1));
            const V w = O::Madd16(a, RampWeights(m));  // both below 2^15: the high words are 0
            const V full = O::CmpEq32(w, O::Set32(65536));
            const V ww = WordPair(O::And(w, O::Set32(0xFFFF)));
            auto half = [&](V dw, V sw, V wh, V fh) {
                const V x = O::Sub16(F<M>(sw, dw), dw);
                return O::Add16(dw, O::Select(fh, x, MulShr16(x, wh)));
            };
            const V out = O::PackU8(half(O::Lo8(d), O::Lo8(s), O::DupLo32(ww), O::DupLo32(full)),
                                    half(O::Hi8(d), O::Hi8(s), O::DupHi32(ww), O::DupHi32(full)));
            return O::Select(ColourMask(), out, d);
        };
        Rows(dst, src, rule, n, pixels,
             [&](size_t i) { K::Next().ruleAlpha[2 * M](dst + i, src + i, rule + i, position, vagueness, n - i); });
    }

    template <size_t... M>
    static constexpr BlendKernelTable MakeTable(std::index_sequence<M...>) {
        BlendKernelTable t{};
        ((t.plain[2 * M] = PlainScaled<M>, t.plain[2 * M + 1] = PlainOpaque<M>, t.alpha[2 * M] = AlphaScaled<M>,
          t.alpha[2 * M + 1] = AlphaOpaque<M>, t.rule[2 * M] = Rule<M>, t.rule[2 * M + 1] = Rule<M>,
          t.ruleAlpha[2 * M] = RuleAlpha<M>, t.ruleAlpha[2 * M + 1] = RuleAlpha<M>),
         ...);
        return t;
    }
};

}  // namespace
