// Y'CbCr picture rows to BGRA for the layer movies: eight pixels at a time with SSE2, the rest one
// by one with the same fixed-point formula.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/movie/vudoduzed.h"

namespace {

// BT.601 studio range in 13-bit fixed point (the coefficients fit the 16-bit multiplies of SSE2).
constexpr int32_t kYScale = 9539;    // 1.164383
constexpr int32_t kRFromCr = 13075;  // 1.596027
constexpr int32_t kGFromCb = 3209;   // 0.391762
constexpr int32_t kGFromCr = 6660;   // 0.812968
constexpr int32_t kBFromCb = 16525;  // 2.017232
// The coefficients are scaled by 2^13 = 8192. For example, 1.164383 * 8192 = 9538.6, which rounds
// to 9539.
constexpr int kShift = 13;
// Half a unit is added before the shift so it rounds to nearest instead of down.
constexpr int32_t kRound = 1 << (kShift - 1);

inline uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Output bytes are blue, green, red, then alpha 255. Example: y = 235 with neutral chroma gives
// (219 * 9539 + 4096) >> 13 = 255 in every colour.
inline void ConvertPixel(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* out) {
    const int32_t c = (y - 16) * kYScale + kRound;
    const int32_t d = cb - 128;
    const int32_t e = cr - 128;
    out[0] = Clamp8((c + kBFromCb * d) >> kShift);
    out[1] = Clamp8((c - kGFromCb * d - kGFromCr * e) >> kShift);
    out[2] = Clamp8((c + kRFromCr * e) >> kShift);
    out[3] = 255;
}

#if defined(__SSE2__)
// Eight pixels: y, cb and cr as eight bytes each (chroma already one sample per pixel).
inline void ConvertEight(__m128i y8, __m128i cb8, __m128i cr8, uint8_t* out) {
    // Only the low eight bytes of each input are used.
    const __m128i zero = _mm_setzero_si128();
    const __m128i c = _mm_sub_epi16(_mm_unpacklo_epi8(y8, zero), _mm_set1_epi16(16));
    const __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(cb8, zero), _mm_set1_epi16(128));
    const __m128i e = _mm_sub_epi16(_mm_unpacklo_epi8(cr8, zero), _mm_set1_epi16(128));
    const __m128i one = _mm_set1_epi16(1);
    // _mm_set_epi16 lists lanes from high to low, so each 32-bit lane pairs (c, 1) with (kYScale,
    // kRound). _mm_madd_epi16 then yields c * kYScale + kRound, the same c as ConvertPixel.
    const __m128i yCoef = _mm_set_epi16(kRound, kYScale, kRound, kYScale, kRound, kYScale, kRound, kYScale);
    // Multiplied against (d, e) pairs, these give e * kRFromCr, -d * kGFromCb - e * kGFromCr and d
    // * kBFromCb. Every coefficient fits a signed 16-bit lane.
    const __m128i rCoef = _mm_set_epi16(kRFromCr, 0, kRFromCr, 0, kRFromCr, 0, kRFromCr, 0);
    const __m128i gCoef = _mm_set_epi16(-kGFromCr, -kGFromCb, -kGFromCr, -kGFromCb, -kGFromCr, -kGFromCb,
                                        -kGFromCr, -kGFromCb);
    const __m128i bCoef = _mm_set_epi16(0, kBFromCb, 0, kBFromCb, 0, kBFromCb, 0, kBFromCb);
    __m128i ch[3][2];
    for (int half = 0; half < 2; ++half) {
        // Half 0 covers pixels 0 to 3, half 1 pixels 4 to 7.
        const __m128i cy = half ? _mm_unpackhi_epi16(c, one) : _mm_unpacklo_epi16(c, one);
        const __m128i de = half ? _mm_unpackhi_epi16(d, e) : _mm_unpacklo_epi16(d, e);
        const __m128i yt = _mm_madd_epi16(cy, yCoef);
        ch[0][half] = _mm_srai_epi32(_mm_add_epi32(yt, _mm_madd_epi16(de, bCoef)), kShift);
        ch[1][half] = _mm_srai_epi32(_mm_add_epi32(yt, _mm_madd_epi16(de, gCoef)), kShift);
        ch[2][half] = _mm_srai_epi32(_mm_add_epi32(yt, _mm_madd_epi16(de, rCoef)), kShift);
    }
    // Saturating packs to 16 bits and then to 0..255 give the same clamp as Clamp8.
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(ch[0][0], ch[0][1]), zero);
    const __m128i g = _mm_packus_epi16(_mm_packs_epi32(ch[1][0], ch[1][1]), zero);
    const __m128i r = _mm_packus_epi16(_mm_packs_epi32(ch[2][0], ch[2][1]), zero);
    // Interleaving blue with green, red with 0xFF, then the two pairs gives B, G, R, A for each
    // pixel: 32 bytes for eight pixels.
    const __m128i bg = _mm_unpacklo_epi8(b, g);
    const __m128i ra = _mm_unpacklo_epi8(r, _mm_set1_epi8(static_cast<char>(0xFF)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bg, ra));
}

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
// Repeats each of four chroma samples, giving one sample per pixel when chroma is halved across.
inline __m128i Load4Doubled(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    const __m128i four = _mm_cvtsi32_si128(v);
    return _mm_unpacklo_epi8(four, four);
}
#endif

}  // namespace

// row counts from the top of the picture; the planes are indexed in coded-frame rows. Example for
// 4:2:0 with picY 1 and row 2: luma row 3, chroma row 3 >> 1 = 1.
void ConvertYCbCrRowToBgra(const YCbCrPlane planes[3], int xShift, int yShift, int32_t picX, int32_t picY,
                           int32_t row, int32_t width, uint8_t* out) {
    const int64_t ly = static_cast<int64_t>(picY) + row;
    const int64_t cy = ly >> yShift;
    // Only the luma row is shifted by picX; the chroma column depends on xShift and is worked out
    // per pixel.
    const uint8_t* yRow = planes[0].data + ly * planes[0].stride + picX;
    const uint8_t* cbRow = planes[1].data + cy * planes[1].stride;
    const uint8_t* crRow = planes[2].data + cy * planes[2].stride;
    int32_t x = 0;
#if defined(__SSE2__)
    if (xShift == 0) {
        for (; x + 8 <= width; x += 8)
            ConvertEight(Load8(yRow + x), Load8(cbRow + picX + x), Load8(crRow + picX + x), out + 4 * x);
    } else if ((picX & 1) == 0) {
        const int32_t c0 = picX >> 1;
        for (; x + 8 <= width; x += 8)
            ConvertEight(Load8(yRow + x), Load4Doubled(cbRow + c0 + x / 2), Load4Doubled(crRow + c0 + x / 2),
                         out + 4 * x);
    }
#endif
    // Handles the pixels left after the eight-pixel steps, or the whole row without SSE2. Example:
    // picX 3, x 0 and xShift 1 read chroma column 1.
    for (; x < width; ++x) {
        const int32_t cx = (picX + x) >> xShift;
        ConvertPixel(yRow[x], cbRow[cx], crRow[cx], out + 4 * x);
    }
}
