/*
 * Scales a rectangle of the source picture into a w x h result by one of five methods: nearest, a
 * bilinear variant, a 4 x 4 bicubic with a table kernel, a supersampled bilinear that can split
 * its rows over the worker pool, and a two-pass Lanczos-2. ScaleCg truncates the hundredth-pixel
 * arguments to pixels for the methods that need them and decides between writing into the target's
 * own block or a fresh one. It runs the method and copies the has-alpha flag, then either replaces
 * the target's pixels or notes that they changed. In the bicubic and supersampled paths, result
 * pixels whose source position falls outside the picture come out transparent black.
 */
#include "layers/effects/picture_scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/threads/worker_pool.h"
#include "layers/cg_layer.h"
#include "layers/effects/effect_result.h"
#include "render/dirty_rect.h"
#include "render/scalers.h"

namespace {

// Below this many result pixels the supersampling runs on the calling thread: waking the workers
// costs about as much as the work.
constexpr int64_t kInlineScalePixels = 98304;

// Address of pixel (x, y) in a 4-byte-per-pixel picture of the given width.
const uint8_t* PixelAt(const uint8_t* p, int64_t width, int64_t x, int64_t y) { return p + (y * width + x) * 4; }

// ---- bicubic ----------------------------------------------------------------------------------

// K[k] = trunc(256 x f(k / 256)) for k = 0 .. 512: cubic convolution with a = -1.
const std::array<int32_t, 513>& BicubicKernel() {
    // Built once on first use; the language makes this local static's initialisation thread-safe.
    // K[0] is 256 and K[256] is f(1) = 0.
    static const std::array<int32_t, 513> table = [] {
        std::array<int32_t, 513> k{};
        for (int i = 0; i <= 512; ++i) {
            const double h = i / 256.0;
            // For h = 0.5 the first branch gives 1 - 0.5 + 0.125 = 0.625, so K[128] = 160.
            const double f = h <= 1 ? 1 - 2 * h * h + h * h * h : 4 - 8 * h + 5 * h * h - h * h * h;
            k[static_cast<size_t>(i)] = static_cast<int32_t>(256 * f);
        }
        return k;
    }();
    return table;
}

// 8.8 offsets of the output positions: ((i x 65536 / n) x span) >> 8.
std::vector<int64_t> BicubicPositions(int32_t n, int64_t span) {
    std::vector<int64_t> p(static_cast<size_t>(n));
    // For n 4 and span 10 the positions are 0, 640, 1280 and 1920, that is source offsets 0, 2.5,
    // 5 and 7.5 pixels.
    for (int32_t i = 0; i < n; ++i) p[static_cast<size_t>(i)] = ((int64_t{i} * 65536 / n) * span) >> 8;
    return p;
}

// Weights of the taps at -1, 0, +1 and +2 around the sample for a fraction t of 256: distances 1 +
// t, t, 1 - t and 2 - t in 1/256 units.
std::array<int32_t, 4> TapWeights(int64_t fraction) {
    const auto& k = BicubicKernel();
    const size_t t = static_cast<size_t>(fraction);
    return {k[256 + t], k[t], k[256 - t], k[512 - t]};
}

// ---- supersampled bilinear (job 41) -----------------------------------------------------------------

struct TwoWeightScale {
    uint8_t* dst;
    const uint8_t* src;
    // x1 and y1 are the rectangle's top-left in pixels; dy is the rectangle's height span in
    // hundredths and my the divisor that maps result rows onto it.
    int64_t x1, y1, dy, my;
    int32_t sw, sh, w;
    // [j0, j1) are the result columns whose first sample lies inside the source; the others are
    // cleared.
    int32_t j0, j1;
    std::vector<int64_t> xa, xb;  // per output column: the two sample positions (8.8)
};

// Rounded mean: Avg(3, 4) is 4.
int64_t Avg(int64_t a, int64_t b) { return (a + b + 1) >> 1; }

// One bilinear sample per channel at column position x (8.8 from x1) and source row r with
// fraction fy. Reads stay inside the picture: the right column and the row below are clamped.
void Sample(const TwoWeightScale& s, int64_t x, int64_t r, int64_t fy, int64_t out[4]) {
    // The column is clamped as well, so a sample left of or past the picture reads its edge pixel.
    const int64_t c = std::clamp<int64_t>(s.x1 + (x >> 8), 0, s.sw - 1), c2 = std::min<int64_t>(c + 1, s.sw - 1);
    const int64_t fx = x & 0xFF;
    const int64_t r0 = std::clamp<int64_t>(r, 0, s.sh - 1), r1 = std::min<int64_t>(r0 + 1, s.sh - 1);
    const uint8_t *p00 = PixelAt(s.src, s.sw, c, r0), *p01 = PixelAt(s.src, s.sw, c2, r0);
    const uint8_t *p10 = PixelAt(s.src, s.sw, c, r1), *p11 = PixelAt(s.src, s.sw, c2, r1);
    for (int ch = 0; ch < 4; ++ch) {
        const int64_t top = ((256 - fx) * p00[ch] + fx * p01[ch]) >> 8;
        const int64_t bottom = ((256 - fx) * p10[ch] + fx * p11[ch]) >> 8;
        out[ch] = std::min<int64_t>(255, (top * (256 - fy) + bottom * fy) >> 8);
    }
}

void TwoWeightRows(const TwoWeightScale& s, int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
        uint8_t* row = s.dst + int64_t{i} * s.w * 4;
        // Columns before j0 and from j1 on are cleared in every row handled.
        std::memset(row, 0, static_cast<size_t>(s.j0) * 4);
        std::memset(row + int64_t{s.j1} * 4, 0, static_cast<size_t>(s.w - s.j1) * 4);
        // Two sample rows per result row: u at i and v half a result row further, both in 8.8
        // within the rectangle's height via dy / my.
        const int64_t u = (256 * int64_t{i} * s.dy) / s.my, v = ((256 * int64_t{i} + 128) * s.dy) / s.my;
        int64_t a = s.y1 + (u >> 8), fa = u & 0xFF, b = s.y1 + (v >> 8), fb = v & 0xFF;
        // When pixel (x1, b) lies beyond the start of the last source row, the second row falls
        // back to the first, so both vertical samples read the same row.
        if (b * s.sw * 4 + s.x1 * 4 > int64_t{s.sh - 1} * s.sw * 4) {
            b = a;
            fb = fa;
        }
        for (int32_t j = s.j0; j < s.j1; ++j) {
            int64_t aa[4], ab[4], ba[4], bb[4];
            Sample(s, s.xa[static_cast<size_t>(j)], a, fa, aa);
            Sample(s, s.xb[static_cast<size_t>(j)], a, fa, ab);
            Sample(s, s.xa[static_cast<size_t>(j)], b, fb, ba);
            Sample(s, s.xb[static_cast<size_t>(j)], b, fb, bb);
            uint8_t* o = row + int64_t{j} * 4;
            // The four samples (two columns by two rows) are averaged in pairs with rounding.
            for (int ch = 0; ch < 4; ++ch) o[ch] = static_cast<uint8_t>(Avg(Avg(aa[ch], ba[ch]), Avg(ab[ch], bb[ch])));
        }
    }
}

// Slot of the job parameters that carries the TwoWeightScale pointer.
constexpr int kPosTwoWeight = 4;

// Worker entry: each band reads its own [first, end) of rows from the band slots and shares the
// read-only scale state.
void JobScaleRowsTwoWeight(const WorkerJob& j) {
    TwoWeightRows(*j.Ptr<const TwoWeightScale>(kPosTwoWeight), j.Int(kPresentScaleBandSlots.first),
                  j.Int(kPresentScaleBandSlots.end));
}

// First index of [0, n) whose source position lies at 0 or beyond, and the first at limit or beyond.
template <class Source>
std::pair<int32_t, int32_t> ValidRange(int32_t n, int64_t limit, Source source) {
    int32_t lo = 0, hi = n;
    for (int32_t i = 0; i < n; ++i)
        if (source(i) < 0) lo = i + 1;
    for (int32_t i = 0; i < n; ++i)
        if (source(i) >= limit) {
            hi = i;
            break;
        }
    // hi is never returned below lo, so an all-outside range comes back empty.
    return {lo, std::max(lo, hi)};
}

// ---- Lanczos-2 --------------------------------------------------------------------------------

constexpr double kPiSingle = 3.1415927410125732;

// Normalised sinc using pi rounded to single precision.
double Sinc(double t) { return t == 0 ? 1.0 : std::sin(kPiSingle * t) / (kPiSingle * t); }

// Index n reflected at the edges of [0, size) as often as it takes to land inside.
int64_t Reflect(int64_t n, int64_t size) {
    // A size of 1 or less maps every index to 0.
    if (size <= 1) return 0;
    const int64_t period = 2 * size;
    n %= period;
    if (n < 0) n += period;
    // For size 4: -1 maps to 0, 4 to 3, 5 to 2 and 9 to 1.
    return n < size ? n : period - n - 1;
}

// Per output position the first and last source taps, inclusive, which may lie outside the line.
struct ResampleAxis {
    std::vector<int64_t> first, last;
    std::vector<std::vector<int64_t>> weights;  // per position, 16.16, taps first .. last
};

// One axis from `in` source positions to `out` outputs: scale s = (out - 1) / (in - 1), or out / in
// when either side is a single pixel (the corners of one pixel cannot be aligned).
ResampleAxis BuildResampleWeights(int32_t in, int32_t out) {
    // For in 4 and out 7, s is 2, so output i sits at source position i / 2 and output 6 lands on
    // source pixel 3, the last.
    const double s = (in == 1 || out == 1) ? static_cast<double>(out) / in : static_cast<double>(out - 1) / (in - 1);
    // At source distance 2 / s, Lanczos2((d - n) x s) reaches 0, so the support covers every
    // nonzero tap; k is used to scale the weights by s.
    const double support = 2 / s, k = 1 / s;
    ResampleAxis a;
    a.first.resize(static_cast<size_t>(out));
    a.last.resize(static_cast<size_t>(out));
    a.weights.resize(static_cast<size_t>(out));
    for (int32_t i = 0; i < out; ++i) {
        const double d = i / s;
        const int64_t first = static_cast<int64_t>(std::floor(d - support));
        int64_t last = static_cast<int64_t>(std::rint(d + support));
        // last is the nearest integer to d + support, raised by one when that rounded down, so it
        // is never below d + support.
        if (static_cast<double>(last) < d + support) ++last;
        a.first[static_cast<size_t>(i)] = first;
        a.last[static_cast<size_t>(i)] = last;
        auto& w = a.weights[static_cast<size_t>(i)];
        w.reserve(static_cast<size_t>(last - first + 1));
        // Weights are Lanczos2 at the distance in output units, times s and 65536, truncated; the
        // sum is divided out later, so they need not total 65536.
        for (int64_t n = first; n <= last; ++n) w.push_back(static_cast<int64_t>(Lanczos2((d - n) * s) / k * 65536));
    }
    return a;
}

// One pass: `lines` lines of `in` pixels (pixel p of line l at src + l x srcLine + p x srcStep)
// to lines of `out` pixels. Each channel is the weighted sum over the true weight sum, clamped.
void ResamplePass(uint8_t* dst, int64_t dstLine, int64_t dstStep, const uint8_t* src, int64_t srcLine,
                  int64_t srcStep, int64_t lines, int32_t in, const ResampleAxis& axis) {
    // The pass writes as many outputs per line as the axis has positions; the caller's strides
    // decide whether lines are rows or columns.
    const int32_t out = static_cast<int32_t>(axis.first.size());
    for (int64_t l = 0; l < lines; ++l)
        for (int32_t i = 0; i < out; ++i) {
            const auto& w = axis.weights[static_cast<size_t>(i)];
            int64_t sum[4] = {}, total = 0;
            for (size_t t = 0; t < w.size(); ++t) {
                // Taps outside the line are reflected back in, so edge pixels can count more than
                // once instead of being read outside.
                const int64_t n = Reflect(axis.first[static_cast<size_t>(i)] + static_cast<int64_t>(t), in);
                const uint8_t* p = src + l * srcLine + n * srcStep;
                for (int c = 0; c < 4; ++c) sum[c] += w[t] * p[c];
                total += w[t];
            }
            uint8_t* o = dst + l * dstLine + int64_t{i} * dstStep;
            for (int c = 0; c < 4; ++c) {
                if (total <= 0) {  // no weight at all: the nearest source pixel
                    o[c] = (src + l * srcLine + Reflect(static_cast<int64_t>(std::lround(i * (double(in) / out))), in) * srcStep)[c];
                    continue;
                }
                // Negative lobes can push the quotient below 0 or above 255, hence the clamp.
                o[c] = static_cast<uint8_t>(std::clamp<int64_t>(sum[c] / total, 0, 255));
            }
        }
}

}  // namespace

// Zero at and beyond distance 2; otherwise sinc(x) times sinc(x / 2).
double Lanczos2(double x) {
    const double a = std::fabs(x);
    if (a >= 2) return 0;
    return Sinc(a) * Sinc(a * 0.5);
}

void ScaleBicubic(uint8_t* dst, const uint8_t* src, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t sw,
                  int32_t sh, int32_t w, int32_t h) {
    // An empty result size writes nothing.
    if (w <= 0 || h <= 0) return;
    const std::vector<int64_t> rowPos = BicubicPositions(h, y2 - y1 + 1), colPos = BicubicPositions(w, x2 - x1 + 1);
    // Byte size of the source, the bound used for the taps' offsets.
    const int64_t limit = int64_t{sh} * sw * 4;
    for (int32_t i = 0; i < h; ++i) {
        uint8_t* row = dst + int64_t{i} * w * 4;
        const int64_t sy = y1 + (rowPos[static_cast<size_t>(i)] >> 8);
        // A row whose centre tap lies outside the source is written transparent black.
        if (sy < 0 || sy >= sh) {
            std::memset(row, 0, static_cast<size_t>(w) * 4);
            continue;
        }
        const auto ry = TapWeights(rowPos[static_cast<size_t>(i)] & 0xFF);
        for (int32_t j = 0; j < w; ++j) {
            uint8_t* o = row + int64_t{j} * 4;
            const int64_t sx = x1 + (colPos[static_cast<size_t>(j)] >> 8);
            if (sx < 0 || sx >= sw) {
                std::memset(o, 0, 4);
                continue;
            }
            const auto rx = TapWeights(colPos[static_cast<size_t>(j)] & 0xFF);
            int64_t sum[4] = {}, total = 0;
            for (int ty = 0; ty < 4; ++ty)
                for (int tx = 0; tx < 4; ++tx) {
                    const int64_t offset = ((sy - 1 + ty) * sw + (sx - 1 + tx)) * 4;
                    // A tap is dropped only when its byte offset falls outside the whole picture;
                    // its weight then leaves the total that is divided out below.
                    if (offset < 0 || offset > limit - 1) continue;
                    // Product of the row and column weights, brought back to 1/256 scale.
                    const int64_t weight = int64_t{ry[static_cast<size_t>(ty)]} * rx[static_cast<size_t>(tx)] / 256;
                    for (int c = 0; c < 4; ++c) sum[c] += weight * src[offset + c];
                    total += weight;
                }
            // A zero total becomes 1 so the division cannot fail; the clamp then keeps results
            // within a byte.
            if (total == 0) total = 1;
            for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(std::clamp<int64_t>(sum[c] / total, 0, 255));
        }
    }
}

void ScaleBilinearThreaded(uint8_t* dst, const uint8_t* src, int64_t x1h, int64_t y1h, int64_t x2h, int64_t y2h,
                           int32_t sw, int32_t sh, int64_t wh, int64_t hh) {
    // Arguments are in hundredths of a pixel, and the result size is their whole part.
    const int32_t w = static_cast<int32_t>(wh / 100), h = static_cast<int32_t>(hh / 100);
    if (w <= 0 || h <= 0) return;
    const int64_t dx = x2h - x1h, dy = y2h - y1h;
    // mx and my are the result size less one pixel, in hundredths, so the first and last result
    // positions map to the rectangle's ends; a result of exactly 100 uses 100 so the divisor is
    // never 0.
    const int64_t mx = wh == 100 ? 100 : wh - 100, my = hh == 100 ? 100 : hh - 100;
    TwoWeightScale s{dst, src, x1h / 100, y1h / 100, dy, my, sw, sh, w, 0, 0, {}, {}};
    s.xa.resize(static_cast<size_t>(w));
    s.xb.resize(static_cast<size_t>(w));
    for (int32_t j = 0; j < w; ++j) {
        // For dx 1000 (10 pixels) and mx 900 (10 result columns), column 9 starts at 256 x 9 x
        // 1000 / 900 = 2560, 10 pixels in.
        s.xa[static_cast<size_t>(j)] = (256 * int64_t{j} * dx) / mx;
        // xb is the same mapping half a result column further.
        s.xb[static_cast<size_t>(j)] = ((256 * int64_t{j} + 128) * dx) / mx;
    }
    // The rows and columns whose first sample lies inside are found once, so TwoWeightRows only
    // handles that band.
    const auto rows = ValidRange(h, sh, [&](int32_t i) { return s.y1 + (((256 * int64_t{i} * dy) / my) >> 8); });
    const auto cols = ValidRange(w, sw, [&](int32_t j) { return s.x1 + (s.xa[static_cast<size_t>(j)] >> 8); });
    s.j0 = cols.first;
    s.j1 = cols.second;
    for (int32_t i = 0; i < h; ++i)
        if (i < rows.first || i >= rows.second) std::memset(dst + int64_t{i} * w * 4, 0, static_cast<size_t>(w) * 4);
    if (rows.second <= rows.first) return;

    static std::once_flag registered;
    // The worker job is registered on first use only; std::call_once makes concurrent first calls
    // wait for the single registration.
    std::call_once(registered, [] { RegisterWorkerJob(kJobScaleRowsTwoWeight, JobScaleRowsTwoWeight); });
    WorkerJob params;
    params.SetPtr(kPosTwoWeight, &s);
    // The job carries a pointer to s on this function's frame, which stays valid only until this
    // function returns. Small results, a single worker or a failed post run the rows on this
    // thread.
    if (int64_t{w} * h >= kInlineScalePixels && GetWorkerCount() > 1 &&
        PostWorkerJob(kJobScaleRowsTwoWeight, rows.first, rows.second, kPresentScaleBandSlots, params) == 0)
        return;
    TwoWeightRows(s, rows.first, rows.second);
}

bool ScaleLanczos2(uint8_t* dst, const uint8_t* src, int32_t sw, int32_t sh, int32_t w, int32_t h) {
    // Empty sizes count as success, with nothing written.
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return true;
    // The horizontal pass goes first, from sw x sh to w x sh into this block, then the vertical
    // pass from sh to h into dst.
    PixelBlock middle = AllocEffectResult(w, sh);  // W x SH between the passes
    if (!middle) return false;
    const ResampleAxis across = BuildResampleWeights(sw, w);
    ResamplePass(middle.get(), int64_t{w} * 4, 4, src, int64_t{sw} * 4, 4, sh, sw, across);
    const ResampleAxis down = BuildResampleWeights(sh, h);
    // The second pass walks columns: its w lines are 4 bytes apart, and the pixels of a line are a
    // full result row apart.
    ResamplePass(dst, 4, int64_t{w} * 4, middle.get(), 4, int64_t{w} * 4, w, sh, down);
    return true;
}

int ScaleCg(ObjectNode* sourceNode, ObjectNode* outputNode, int64_t x1h, int64_t y1h, int64_t x2h, int64_t y2h,
            int64_t wh, int64_t hh, bool hasOutput, int32_t method) {
    CgLayer* source = NodeLayer(sourceNode);
    // No source picture: nothing happens and 0 is returned.
    if (!source || !source->pixelBytes()) return 0;
    ObjectNode* targetNode = hasOutput && outputNode ? outputNode : sourceNode;
    CgLayer* target = NodeLayer(targetNode);
    if (!target) return 0;
    // Hundredth-pixel arguments are truncated to whole pixels for the methods that take pixels;
    // both bilinear methods keep the hundredths.
    const int64_t x1 = x1h / 100, y1 = y1h / 100, x2 = x2h / 100, y2 = y2h / 100, w = wh / 100, h = hh / 100;
    // Marked dirty here, and again after a replaced or reused block takes its new size.
    MarkLayerDirty(targetNode);

    // A block is written in place only when it is not the one being read.
    const bool separate = target != source && target->pixelBytes();
    // A result of the target's allocated size is written over the target's own block.
    const bool sameSize = hasOutput && separate && w == target->allocWidth && h == target->allocHeight;
    // A smaller result may reuse the target's larger block when the target allows it; the recorded
    // size is then set to the result's.
    const bool keep = hasOutput && separate && !sameSize && target->keepBufferWhenSmaller == 1 &&
                      w < target->allocWidth && h < target->allocHeight;
    PixelBlock fresh;
    uint8_t* dst = nullptr;
    if (sameSize || keep) {
        dst = target->pixelBytes();  // every sampler writes each of the w x h pixels
    } else {
        fresh = AllocEffectResult(w, h);
        // -1 when the fresh block cannot be made; by then the target has only been marked dirty.
        if (!fresh) return -1;
        dst = fresh.get();
    }

    const uint8_t* src = source->pixelBytes();
    const int32_t sw = source->width, sh = source->height, dw = static_cast<int32_t>(w), dh = static_cast<int32_t>(h);
    switch (method) {
    case kScaleNearest: ScaleNearest(dst, src, x1, y1, x2, y2, sw, sh, dw, dh); break;
    case kScaleBilinear: ScaleBilinearByProcessor(dst, src, x1h, y1h, x2h, y2h, sw, sh, wh, hh); break;
    case kScaleBicubic: ScaleBicubic(dst, src, x1, y1, x2, y2, sw, sh, dw, dh); break;
    case kScaleBilinearThreaded: ScaleBilinearThreaded(dst, src, x1h, y1h, x2h, y2h, sw, sh, wh, hh); break;
    case kScaleLanczos2:
        // Lanczos-2 fails only when its intermediate block cannot be made.
        if (!ScaleLanczos2(dst, src, sw, sh, dw, dh)) return -1;  // the target keeps its picture
        break;
    default: break;
    }
    // The result takes the source's has-alpha flag, even where a sampler cleared pixels to
    // transparent black.
    target->hasAlpha = source->hasAlpha;

    if (fresh) {
        // The fresh block becomes the target's picture at the result size.
        ReplaceCgPixels(target, std::move(fresh), dw, dh);
        MarkLayerDirty(targetNode);
    } else if (keep) {
        // The reused block is recorded at the result's size for both the visible and the allocated
        // width and height.
        target->width = target->allocWidth = dw;
        target->height = target->allocHeight = dh;
        NoteCgPixelsChanged(target);
        MarkLayerDirty(targetNode);
    } else {
        NoteCgPixelsChanged(target);
    }
    return 0;
}
