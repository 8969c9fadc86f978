/*
 * Scales a source rectangle into a whole destination picture. Each call first builds axis tables
 * that map every destination column and row to a whole source pixel and a 0..255 fraction, plus
 * the index range whose source lies inside the picture. Rows and margins outside that range are
 * zeroed, then the valid rows run inline or as banded worker jobs 11, 21 and 29, which reach the
 * tables through a pointer in the job record. The tables are thread_local: one set per bilinear
 * kind and one for nearest on each thread. Bilinear rows take an SSE2 path two pixels at a time or
 * a portable path per pixel, chosen by g_ScalerIsa, and both compute the same values.
 */
#include "render/scalers.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/threads/worker_pool.h"
#include "render/pixel_kernels.h"
#include "render/render_jobs.h"

namespace {

using Wide = __int128;

// Clamps a 128-bit value into the int64 range, so far-off positions saturate instead of wrapping.
int64_t SaturateToInt64(Wide v) {
    constexpr Wide lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(v < lo ? lo : v > hi ? hi : v);
}

// The positions of one axis and the destination indices whose source lies inside the picture.
struct AxisTable {
    std::vector<int32_t> source;    // whole source pixel of each destination index (valid ones only)
    std::vector<uint16_t> fraction; // 0..255
    int32_t first = 0, end = 0;     // valid destination indices [first, end)

    template <class PositionFn>
    void Build(int32_t size, int32_t limit, PositionFn&& position) {
        // Every index gets a fraction, but source stays 0 outside [first, end); the row bodies
        // never read those entries.
        source.assign(static_cast<size_t>(size), 0);
        fraction.assign(static_cast<size_t>(size), 0);
        std::vector<int64_t> where(static_cast<size_t>(size));
        first = 0;
        for (int32_t i = 0; i < size; ++i) {
            const ScaleAxisMap m = position(i);
            where[i] = m.source;
            fraction[i] = static_cast<uint16_t>(m.fraction);
            // first ends one past the last index that maps before the picture, so with positions
            // rising in i the leading negative run is excluded.
            if (m.source < 0) first = i + 1;
        }
        end = size;
        // end is the first index at or after first whose source reaches limit; e.g. with limit
        // 640, sources 638, 639, 640 stop at the index of 640.
        for (int32_t i = first; i < size; ++i)
            if (where[i] >= limit) {
                end = i;
                break;
            }
        for (int32_t i = first; i < end; ++i) source[i] = static_cast<int32_t>(where[i]);
    }
    // Empty when no destination index maps inside the picture; the whole destination is then
    // zeroed.
    bool Empty() const { return end <= first; }
};

// Per-call tables (one set per thread and scaler, so concurrent scalings never share them).
struct ScaleTables {
    AxisTable columns, rows;
    std::vector<uint16_t> columnWeights;  // 8 per column: 256 - fx four times, then fx four times
    // Set per call; DestRow treats the destination rows as packed dstWidth x 4 bytes apart.
    uint8_t* dst = nullptr;
    const uint8_t* src = nullptr;
    int32_t srcWidth = 0, dstWidth = 0;
    // True only for the kMmx kind; it picks the high-16-bit row blend in both the SSE2 and the
    // portable row.
    bool mmxArithmetic = false;
};

// Job record positions shared by jobs 11, 21 and 29.
constexpr int kPosFirstColumn = 4, kPosEndColumn = 5;
constexpr int kPosSourceX = 6, kPosSourceY = 7;
constexpr int kPosSourceWidth = 10, kPosSourceHeight = 11;
constexpr int kPosDestWidth = 12, kPosDestHeight = 13;
constexpr int kPosDestPixels = 14, kPosSourcePixels = 15;
// The row bodies here read only the tables pointer at this position and the band slots; the other
// positions carry the call's geometry.
constexpr int kPosTables = 16;

// Chooses the bilinear row kernel; SSE2 by default when the build targets it.
std::atomic<ScalerIsa> g_ScalerIsa{
#if defined(__SSE2__)
    ScalerIsa::kSse2
#else
    ScalerIsa::kPortable
#endif
};

// Destination row r starts r x dstWidth x 4 bytes after dst.
uint8_t* DestRow(const ScaleTables& t, int32_t r) { return t.dst + static_cast<ptrdiff_t>(r) * t.dstWidth * 4; }

// Zeroes the columns left of columns.first and from columns.end to the end of the row, whose
// sources fall outside the picture.
void ZeroMargins(const ScaleTables& t, uint8_t* row) {
    if (t.columns.first > 0) g_PixelKernels.RowZero(row, static_cast<size_t>(t.columns.first) * 4);
    if (t.columns.end < t.dstWidth)
        g_PixelKernels.RowZero(row + static_cast<ptrdiff_t>(t.columns.end) * 4,
                               static_cast<size_t>(t.dstWidth - t.columns.end) * 4);
}

// Nearest row body: for each row of the band, zeroes the margins and copies one 4-byte pixel per
// valid column from the mapped source row.
void JobScaleNearestRows(const WorkerJob& job) {
    const auto& t = *job.Ptr<const ScaleTables>(kPosTables);
    for (int32_t r = job.Int(kPresentScaleBandSlots.first); r < job.Int(kPresentScaleBandSlots.end); ++r) {
        uint8_t* out = DestRow(t, r);
        ZeroMargins(t, out);
        const uint8_t* in = t.src + static_cast<ptrdiff_t>(t.rows.source[r]) * t.srcWidth * 4;
        for (int32_t c = t.columns.first; c < t.columns.end; ++c)
            std::memcpy(out + static_cast<ptrdiff_t>(c) * 4, in + static_cast<ptrdiff_t>(t.columns.source[c]) * 4, 4);
    }
}

// One destination pixel of the bilinear scalers, in the portable form.
inline void BilinearPixel(uint8_t* out, const uint8_t* p0, const uint8_t* p1, int fx, int fy, bool mmx) {
    for (int ch = 0; ch < 4; ++ch) {
        // Horizontal blend of a channel with the right neighbour's, at most 256 x 255 = 65280.
        const int t = (256 - fx) * p0[ch] + fx * p0[ch + 4];
        const int b = (256 - fx) * p1[ch] + fx * p1[ch + 4];
        // The mmx form shifts each weighted row by 16 and adds; the other drops 8 bits of each row
        // first. E.g. all 255 with fy 128 gives 127 + 127 = 254 here against (255 x 128 + 255 x
        // 128) >> 8 = 255.
        const int v = mmx ? ((t * (256 - fy)) >> 16) + ((b * fy) >> 16)
                          : ((t >> 8) * (256 - fy) + (b >> 8) * fy) >> 8;
        out[ch] = static_cast<uint8_t>(std::min(v, 255));
    }
}

// Portable row: one BilinearPixel per valid column, with that column's sharpened fraction and the
// row's shared fy.
void BilinearRowPortable(const ScaleTables& t, uint8_t* out, const uint8_t* row0, const uint8_t* row1, int fy) {
    for (int32_t c = t.columns.first; c < t.columns.end; ++c) {
        const ptrdiff_t sx = static_cast<ptrdiff_t>(t.columns.source[c]) * 4;
        BilinearPixel(out + static_cast<ptrdiff_t>(c) * 4, row0 + sx, row1 + sx, t.columns.fraction[c], fy,
                      t.mmxArithmetic);
    }
}

#if defined(__SSE2__)
// Two destination pixels per step: each pixel's two horizontal neighbours are loaded as one 8-byte
// pair, weighted per column, and the two rows combined with the row weights.
void BilinearRowSse2(const ScaleTables& t, uint8_t* out, const uint8_t* row0, const uint8_t* row1, int fy) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wy0 = _mm_set1_epi16(static_cast<short>(256 - fy));
    const __m128i wy1 = _mm_set1_epi16(static_cast<short>(fy));
    const int32_t* sx = t.columns.source.data();
    const uint16_t* w = t.columnWeights.data();
    // pair loads the pixel at the column's source and its right neighbour (8 bytes) and widens
    // them to eight 16-bit channels.
    auto pair = [&](const uint8_t* row, int32_t c) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + ptrdiff_t(sx[c]) * 4)), zero);
    };
    auto weights = [&](int32_t c) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8 * ptrdiff_t(c))); };
    // Lanes 0..3 of a product hold (256 - fx) x left and lanes 4..7 fx x right. The 64-bit unpacks
    // line up both columns' halves, so one add yields the blends of columns c and c + 1.
    auto horizontal = [&](const uint8_t* row, int32_t c, __m128i w0, __m128i w1) {
        const __m128i m0 = _mm_mullo_epi16(pair(row, c), w0);
        const __m128i m1 = _mm_mullo_epi16(pair(row, c + 1), w1);
        return _mm_add_epi16(_mm_unpacklo_epi64(m0, m1), _mm_unpackhi_epi64(m0, m1));
    };
    int32_t c = t.columns.first;
    // Columns go in pairs; an odd last column is left for the scalar tail below.
    for (; c + 2 <= t.columns.end; c += 2) {
        const __m128i w0 = weights(c), w1 = weights(c + 1);
        const __m128i top = horizontal(row0, c, w0, w1);
        const __m128i bottom = horizontal(row1, c, w0, w1);
        __m128i v;
        // mulhi_epu16 gives the portable (t x w) >> 16 exactly.
        if (t.mmxArithmetic) {
            v = _mm_add_epi16(_mm_mulhi_epu16(top, wy0), _mm_mulhi_epu16(bottom, wy1));
        } else {
            // Both products together stay within 255 x 256, so the unsigned 16-bit sum cannot
            // overflow before the shift by 8.
            v = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(top, 8), wy0),
                              _mm_mullo_epi16(_mm_srli_epi16(bottom, 8), wy1));
            v = _mm_srli_epi16(v, 8);
        }
        // All eight 16-bit results are at most 255, so the pack stores two pixels unchanged.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + ptrdiff_t(c) * 4), _mm_packus_epi16(v, zero));
    }
    for (; c < t.columns.end; ++c) {
        const ptrdiff_t s = ptrdiff_t(sx[c]) * 4;
        BilinearPixel(out + ptrdiff_t(c) * 4, row0 + s, row1 + s, t.columns.fraction[c], fy, t.mmxArithmetic);
    }
}
#endif

// For each row, zeroes the margins, then blends row0, the mapped source row, with row1 below it;
// at the last source row, row1 is the block's spare row.
void BilinearRows(const ScaleTables& t, int32_t first, int32_t end) {
    const size_t stride = static_cast<size_t>(t.srcWidth) * 4;
    for (int32_t r = first; r < end; ++r) {
        uint8_t* out = DestRow(t, r);
        ZeroMargins(t, out);
        const uint8_t* row0 = t.src + static_cast<ptrdiff_t>(t.rows.source[r]) * static_cast<ptrdiff_t>(stride);
        const uint8_t* row1 = row0 + stride;
        const int fy = t.rows.fraction[r];
#if defined(__SSE2__)
        // Loaded per row, so SetScalerIsa between calls switches kernels.
        if (g_ScalerIsa.load(std::memory_order_relaxed) == ScalerIsa::kSse2) {
            BilinearRowSse2(t, out, row0, row1, fy);
            continue;
        }
#endif
        BilinearRowPortable(t, out, row0, row1, fy);
    }
}

// Shared body of jobs 21 and 29; the tables' mmxArithmetic flag, not the job code, chooses the
// arithmetic.
void JobScaleBilinearRows(const WorkerJob& job) {
    BilinearRows(*job.Ptr<const ScaleTables>(kPosTables), job.Int(kPresentScaleBandSlots.first),
                 job.Int(kPresentScaleBandSlots.end));
}

// Zeroes the destination rows outside the valid rows (the whole picture when nothing is valid).
// False when nothing is left to scale.
bool ZeroOutsideRows(const ScaleTables& t, int32_t dstHeight) {
    const size_t row = static_cast<size_t>(t.dstWidth) * 4;
    const bool empty = t.rows.Empty() || t.columns.Empty();
    // When empty, first and end both equal dstHeight, so the first loop zeroes every row and the
    // second none.
    const int32_t first = empty ? dstHeight : t.rows.first, end = empty ? dstHeight : t.rows.end;
    for (int32_t r = 0; r < first; ++r) g_PixelKernels.RowZero(DestRow(t, r), row);
    for (int32_t r = end; r < dstHeight; ++r) g_PixelKernels.RowZero(DestRow(t, r), row);
    return !empty;
}

// Fills the job record; the band itself goes to RunBandedJob separately.
WorkerJob ScaleJobParams(const ScaleTables& t, int64_t x0, int64_t y0, int32_t srcHeight, int32_t dstHeight) {
    WorkerJob p;
    p.SetInt(kPosFirstColumn, t.columns.first);
    p.SetInt(kPosEndColumn, t.columns.end);
    p.word[kPosSourceX] = static_cast<intptr_t>(x0);
    p.word[kPosSourceY] = static_cast<intptr_t>(y0);
    p.SetInt(kPosSourceWidth, t.srcWidth);
    p.SetInt(kPosSourceHeight, srcHeight);
    p.SetInt(kPosDestWidth, t.dstWidth);
    p.SetInt(kPosDestHeight, dstHeight);
    p.SetPtr(kPosDestPixels, t.dst);
    p.SetPtr(kPosSourcePixels, t.src);
    p.SetPtr(kPosTables, &t);
    return p;
}

// Pixel count of the valid block, the work size RunBandedJob compares with kInlineJobPixels; e.g.
// 384 x 256 = 98304 is the smallest that may go to the pool.
int64_t ValidPixels(const ScaleTables& t) {
    return int64_t(t.rows.end - t.rows.first) * (t.columns.end - t.columns.first);
}

// Chooses the thread_local table set and the arithmetic: inline plain, pooled plain (job 29) or
// pooled mmx (job 21).
enum class BilinearKind { kCallingThread, kPresent, kMmx };

void ScaleBilinearWith(BilinearKind kind, uint8_t* dst, const uint8_t* src, int64_t x0h, int64_t y0h, int64_t x1h,
                       int64_t y1h, int32_t srcWidth, int32_t srcHeight, int64_t dstWidthH, int64_t dstHeightH) {
    // Hundredths truncate to whole pixels, e.g. 128050 gives 1280 columns; sizes beyond int32 are
    // refused.
    const int64_t dstWidth = dstWidthH / 100, dstHeight = dstHeightH / 100;
    if (!dst || !src || dstWidth <= 0 || dstHeight <= 0 || dstWidth > std::numeric_limits<int32_t>::max() ||
        dstHeight > std::numeric_limits<int32_t>::max())
        return;
    // One table set per thread and kind: presentation and picture scaling never share tables.
    thread_local ScaleTables tablesByKind[3];
    ScaleTables& t = tablesByKind[static_cast<int>(kind)];
    t.dst = dst;
    t.src = src;
    t.srcWidth = srcWidth;
    t.dstWidth = static_cast<int32_t>(dstWidth);
    t.mmxArithmetic = kind == BilinearKind::kMmx;
    // Columns are sharpened, rows keep the plain fraction.
    t.columns.Build(t.dstWidth, srcWidth,
                    [&](int32_t i) { return BilinearAxisPosition(x0h, x1h, dstWidthH, i, true); });
    t.rows.Build(static_cast<int32_t>(dstHeight), srcHeight,
                 [&](int32_t i) { return BilinearAxisPosition(y0h, y1h, dstHeightH, i, false); });
    // The weight layout the SSE2 row multiplies against a pixel pair.
    t.columnWeights.assign(static_cast<size_t>(t.dstWidth) * 8, 0);
    for (int32_t c = 0; c < t.dstWidth; ++c)
        for (int k = 0; k < 4; ++k) {
            t.columnWeights[8 * size_t(c) + k] = static_cast<uint16_t>(256 - t.columns.fraction[c]);
            t.columnWeights[8 * size_t(c) + 4 + k] = t.columns.fraction[c];
        }
    // Nothing further runs when no row or column is valid.
    if (!ZeroOutsideRows(t, static_cast<int32_t>(dstHeight))) return;
    if (kind == BilinearKind::kCallingThread) {
        BilinearRows(t, t.rows.first, t.rows.end);
        return;
    }
    const int32_t code = kind == BilinearKind::kMmx ? kJobScaleBilinearMmx : kJobScaleBilinearPresent;
    WorkerJob p = ScaleJobParams(t, x0h, y0h, srcHeight, static_cast<int32_t>(dstHeight));
    RunBandedJob(code, JobScaleBilinearRows, t.rows.first, t.rows.end, kPresentScaleBandSlots, p, ValidPixels(t));
}

}  // namespace

// Reached once through RegisterRenderWorkerJobs; jobs 21 and 29 map to the same row body.
void RegisterScalerJobs() {
    RegisterWorkerJob(kJobScaleNearest, JobScaleNearestRows);
    RegisterWorkerJob(kJobScaleBilinearMmx, JobScaleBilinearRows);
    RegisterWorkerJob(kJobScaleBilinearPresent, JobScaleBilinearRows);
}

// A 256-entry table built on first use; only the low byte of f is used.
uint8_t EdgeSharpenWeight(int f) {
    static const auto table = [] {
        std::array<uint8_t, 256> w{};
        for (int i = 0; i < 256; ++i) {
            // E.g. f 64 gives 48 and f 128 stays 128; f 255 gives 286, clamped to 255; f 1 gives
            // -30 after truncation toward zero, clamped to 0.
            const int v = static_cast<int>(1.25 * (i - 128) + 128);  // truncation
            w[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
        return w;
    }();
    return table[static_cast<size_t>(f & 255)];
}

ScaleAxisMap NearestAxisPosition(int64_t first, int64_t last, int32_t size, int32_t i) {
    // The source span (last - first + 1) in 16.16, computed unsigned so it wraps rather than
    // overflows.
    const int64_t span = static_cast<int64_t>((static_cast<uint64_t>(last) - static_cast<uint64_t>(first) + 1) << 16);
    const uint32_t step = static_cast<uint32_t>(span / size);
    // i x step wraps at 32 bits; e.g. first 0, last 639, size 1280 gives step 32768, and i 3 maps
    // to 98304 >> 16 = 1.
    const uint32_t map = (static_cast<uint32_t>(i) * step) >> 16;
    return {SaturateToInt64(Wide(first) + map), 0};
}

ScaleAxisMap BilinearAxisPosition(int64_t firstH, int64_t lastH, int64_t sizeH, int32_t i, bool sharpen) {
    const Wide c = Wide(lastH) - firstH;
    // The destination span less one pixel, so the last index lands on lastH; a one-pixel
    // destination keeps 100.
    const Wide u = sizeH == 100 ? 100 : Wide(sizeH) - 100;
    // The start's fractional part in 1/256 pixel; e.g. 25 hundredths gives 64.
    const Wide h = Wide(firstH % 100) * 256 / 100;
    // Both branches give the position in 1/256 pixel from firstH's whole pixel. E.g. firstH 0,
    // lastH 100, sizeH 300: u is 200 and p = 128 x i, so i 0, 1, 2 map to pixel 0 fraction 0,
    // pixel 0 fraction 128, pixel 1 fraction 0.
    Wide p = sizeH < c ? c * (Wide(256) * i + h) / u : h + c * 256 * i / u;
    // Far outside any picture either way; keeps the shift and the sum below in range.
    constexpr Wide kLimit = Wide(1) << 62;
    p = std::clamp(p, -kLimit, kLimit);
    const int64_t p64 = static_cast<int64_t>(p);
    const int32_t f = static_cast<int32_t>(p64 & 255);
    // The arithmetic shift floors negative positions, which Build then counts as before the
    // picture.
    return {SaturateToInt64(Wide(firstH / 100) + (p64 >> 8)), sharpen ? EdgeSharpenWeight(f) : f};
}

void ScaleNearest(uint8_t* dst, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                  int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight) {
    // Unlike the bilinear path, the destination size here is in whole pixels.
    if (!dst || !src || dstWidth <= 0 || dstHeight <= 0) return;
    // One thread_local set for every nearest call on a thread; later calls reuse the vectors'
    // capacity.
    thread_local ScaleTables t;
    t.dst = dst;
    t.src = src;
    t.srcWidth = srcWidth;
    t.dstWidth = dstWidth;
    t.columns.Build(dstWidth, srcWidth, [&](int32_t i) { return NearestAxisPosition(x0, x1, dstWidth, i); });
    t.rows.Build(dstHeight, srcHeight, [&](int32_t i) { return NearestAxisPosition(y0, y1, dstHeight, i); });
    if (!ZeroOutsideRows(t, dstHeight)) return;
    WorkerJob p = ScaleJobParams(t, x0, y0, srcHeight, dstHeight);
    RunBandedJob(kJobScaleNearest, JobScaleNearestRows, t.rows.first, t.rows.end, kPresentScaleBandSlots, p,
                 ValidPixels(t));
}

void ScaleBilinear(uint8_t* dst, const uint8_t* src, int64_t x0h, int64_t y0h, int64_t x1h, int64_t y1h,
                   int32_t srcWidth, int32_t srcHeight, int64_t dstWidthH, int64_t dstHeightH) {
    ScaleBilinearWith(BilinearKind::kCallingThread, dst, src, x0h, y0h, x1h, y1h, srcWidth, srcHeight, dstWidthH,
                      dstHeightH);
}

void ScaleBilinearForPresent(uint8_t* dst, const uint8_t* src, int64_t x0h, int64_t y0h, int64_t x1h,
                             int64_t y1h, int32_t srcWidth, int32_t srcHeight, int64_t dstWidthH,
                             int64_t dstHeightH) {
    ScaleBilinearWith(BilinearKind::kPresent, dst, src, x0h, y0h, x1h, y1h, srcWidth, srcHeight, dstWidthH,
                      dstHeightH);
}

void ScaleBilinearMmx(uint8_t* dst, const uint8_t* src, int64_t x0h, int64_t y0h, int64_t x1h, int64_t y1h,
                      int32_t srcWidth, int32_t srcHeight, int64_t dstWidthH, int64_t dstHeightH) {
    ScaleBilinearWith(BilinearKind::kMmx, dst, src, x0h, y0h, x1h, y1h, srcWidth, srcHeight, dstWidthH,
                      dstHeightH);
}

void ScaleBilinearByProcessor(uint8_t* dst, const uint8_t* src, int64_t x0h, int64_t y0h, int64_t x1h,
                              int64_t y1h, int32_t srcWidth, int32_t srcHeight, int64_t dstWidthH,
                              int64_t dstHeightH) {
    // g_SseSwitchActive selects the mmx arithmetic on the pool; otherwise the plain arithmetic
    // runs inline.
    if (g_SseSwitchActive)
        ScaleBilinearMmx(dst, src, x0h, y0h, x1h, y1h, srcWidth, srcHeight, dstWidthH, dstHeightH);
    else
        ScaleBilinear(dst, src, x0h, y0h, x1h, y1h, srcWidth, srcHeight, dstWidthH, dstHeightH);
}

void SetScalerIsa(ScalerIsa isa) {
#if !defined(__SSE2__)
    // Without SSE2 in the build only the portable row exists, so any request becomes kPortable.
    isa = ScalerIsa::kPortable;
#endif
    g_ScalerIsa.store(isa);
}
ScalerIsa GetScalerIsa() { return g_ScalerIsa.load(); }
