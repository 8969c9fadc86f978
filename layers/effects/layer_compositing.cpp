#include "layers/effects/layer_compositing.h"

#include <algorithm>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/errors/error_report.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/blit_spans.h"
#include "render/dirty_rect.h"
#include "render/pixel_kernels.h"

namespace {

constexpr int kFullLevel = 256;

// "リサイズ後のサイズが不正です。"
constexpr const char* kBadResizeText =
    "\x83\x8a\x83T\x83" "C\x83Y\x8c\xe3\x82\xcc\x83T\x83" "C\x83Y\x82\xaa\x95s\x90\xb3\x82\xc5\x82\xb7\x81" "B";

// The layer has a picture whose rows (width x 4 bytes apart) all lie in its block.
bool HoldsPicture(const CgLayer* l) {
    return l && l->pixelBlock && l->width > 0 && l->height > 0 &&
           int64_t(l->width) * l->height <= int64_t(l->allocWidth) * l->allocHeight;
}

// Opacities outside 0..256 (a script may store any) are taken at the nearest end, as the row
// kernels expect.
int ClampLevel(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, kFullLevel)); }

// One picture as rows: where its pixels start and how many bytes lie between rows.
struct Rows {
    const uint8_t* base = nullptr;
    size_t stride = 0;
    const uint8_t* Row(int64_t column, int64_t row) const {
        return base + static_cast<size_t>(row) * stride + static_cast<size_t>(column) * 4;
    }
};

// The rows of a layer that is read while dst is written. When both are one block and the read rows
// are not the written ones, the picture is read from a copy, so that no row is read after it was
// drawn over (and the row kernels never see partly overlapping rows).
Rows ReadRows(const CgLayer* in, const CgLayer* dst, bool sameRows, std::vector<uint8_t>& copy) {
    Rows r{in->pixelBytes(), size_t(in->width) * 4};
    if (in->pixelBlock.get() == dst->pixelBlock.get() && !sameRows) {
        copy.assign(r.base, r.base + r.stride * size_t(in->height));
        r.base = copy.data();
    }
    return r;
}

// The visible part of a source of width x height placed at (x, y) in the destination.
BlitSpans ClipTo(const CgLayer* dst, int64_t x, int64_t y, int32_t width, int32_t height) {
    BlitSpans s;
    s.sourceX = x;
    s.sourceY = y;
    s.sourceWidth = width;
    s.sourceHeight = height;
    s.clipWidth = dst->width;
    s.clipHeight = dst->height;
    ClipBlitSpans(s);
    return s;
}

bool IdentityPlacement(const BlitSpans& s, const CgLayer* src, const CgLayer* dst) {
    return s.offsetX == s.destX && s.offsetY == s.destY && src->width == dst->width;
}

// Runs draw(destination row, source row, bytes) over every clipped row of source placed at (x, y).
template <class Draw>
void ForEachClippedRow(const CgLayer* src, CgLayer* dst, const BlitSpans& s, Draw draw) {
    std::vector<uint8_t> copy;
    const Rows in = ReadRows(src, dst, IdentityPlacement(s, src, dst), copy);
    const Rows out{dst->pixelBytes(), size_t(dst->width) * 4};
    const size_t bytes = static_cast<size_t>(s.width) * 4;
    for (int64_t row = 0; row < s.height; ++row)
        draw(const_cast<uint8_t*>(out.Row(s.destX, s.destY + row)), in.Row(s.offsetX, s.offsetY + row), bytes);
    NoteCgPixelsChanged(dst);
}

struct Pair {
    CgLayer* src;
    CgLayer* dst;
    bool ok() const { return HoldsPicture(src) && HoldsPicture(dst); }
};
Pair LayersOf(ObjectNode* source, ObjectNode* destination) { return {NodeLayer(source), NodeLayer(destination)}; }

// Where a new picture goes: the output layer when one is given, else the source.
ObjectNode* TargetOf(ObjectNode* source, ObjectNode* output, bool hasOutput) { return hasOutput ? output : source; }

void CopyRows(uint8_t* dst, size_t dstStride, const uint8_t* src, size_t srcStride, int64_t rows, size_t bytes) {
    for (int64_t r = 0; r < rows; ++r)
        g_PixelKernels.RowCopy(dst + size_t(r) * dstStride, src + size_t(r) * srcStride, bytes);
}

}  // namespace

int CompositeCg(ObjectNode* source, ObjectNode* destination, int64_t x, int64_t y) {
    const Pair p = LayersOf(source, destination);
    if (!p.ok()) return 0;
    const int opacity = ClampLevel(p.src->opacity);
    if (opacity == 0) return 0;
    p.dst->hasAlpha = 1;
    const BlitSpans s = ClipTo(p.dst, x, y, p.src->width, p.src->height);
    if (!s.Visible()) return 0;
    if (opacity == kFullLevel)
        ForEachClippedRow(p.src, p.dst, s, [](uint8_t* d, const uint8_t* r, size_t n) { g_PixelKernels.RowAlphaOver(d, r, n); });
    else
        ForEachClippedRow(p.src, p.dst, s, [opacity](uint8_t* d, const uint8_t* r, size_t n) {
            g_PixelKernels.RowAlphaOverScaled(d, r, opacity, n);
        });
    return 0;
}

int CompositeCgTwoOpacities(ObjectNode* source, ObjectNode* destination, int64_t x, int64_t y) {
    const Pair p = LayersOf(source, destination);
    if (!p.ok()) return 0;
    p.dst->hasAlpha = 1;
    const BlitSpans s = ClipTo(p.dst, x, y, p.src->width, p.src->height);
    if (!s.Visible()) return 0;
    const int destOpacity = ClampLevel(p.dst->opacity);
    const int srcOpacity = ClampLevel(p.src->opacity);
    if (srcOpacity == kFullLevel)
        ForEachClippedRow(p.src, p.dst, s, [destOpacity](uint8_t* d, const uint8_t* r, size_t n) {
            g_PixelKernels.RowAlphaOverBoth(d, r, destOpacity, n);
        });
    else
        ForEachClippedRow(p.src, p.dst, s, [destOpacity, srcOpacity](uint8_t* d, const uint8_t* r, size_t n) {
            g_PixelKernels.RowAlphaOverBothScaled(d, r, destOpacity, srcOpacity, n);
        });
    return 0;
}

namespace {

// One row of whole-pixel comparisons: where the pixels agree a mask of all ones selects the source
// (or 0). Four pixels at a time with SSE2; rows are 4-byte aligned.
template <bool KeepWhenEqual>
void ComparePixelRow(uint8_t* d8, const uint8_t* s8, size_t n) {
    auto* d = reinterpret_cast<uint32_t*>(d8);
    const auto* v = reinterpret_cast<const uint32_t*>(s8);
    const size_t count = n / 4;
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        const __m128i equal = _mm_cmpeq_epi32(dv, sv);
        const __m128i out = KeepWhenEqual ? _mm_and_si128(equal, sv) : _mm_andnot_si128(equal, sv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
#endif
    for (; i < count; ++i) d[i] = (d[i] == v[i]) == KeepWhenEqual ? v[i] : 0u;
}

// Per pixel: keep (the source value) where the comparison with the destination gives keepWhenEqual,
// else 0.
template <bool KeepWhenEqual>
void ComparePixels(ObjectNode* source, ObjectNode* destination, int64_t x, int64_t y) {
    const Pair p = LayersOf(source, destination);
    if (!p.ok()) return;
    p.dst->hasAlpha = 1;
    const BlitSpans s = ClipTo(p.dst, x, y, p.src->width, p.src->height);
    if (!s.Visible()) return;
    ForEachClippedRow(p.src, p.dst, s, [](uint8_t* d8, const uint8_t* s8, size_t n) { ComparePixelRow<KeepWhenEqual>(d8, s8, n); });
}

}  // namespace

int DiffCg(ObjectNode* source, ObjectNode* destination, int64_t x, int64_t y) {
    ComparePixels<false>(source, destination, x, y);
    return 0;
}

int KeepEqualPixels(ObjectNode* source, ObjectNode* destination, int64_t x, int64_t y) {
    ComparePixels<true>(source, destination, x, y);
    return 0;
}

int CrossfadeLevel(int64_t value) { return value < kFullLevel ? ClampLevel(value + 1) : kFullLevel; }

int CrossfadeCgLayers(ObjectNode* source, ObjectNode* second, ObjectNode* destination, int64_t x, int64_t y,
                      int64_t /*x2*/, int64_t /*y2*/, int64_t value) {
    const CgLayer* src = NodeLayer(source);
    const CgLayer* two = NodeLayer(second);
    CgLayer* dst = NodeLayer(destination);
    if (!HoldsPicture(src) || !HoldsPicture(two) || !HoldsPicture(dst)) return 0;
    dst->hasAlpha = 1;
    // The second layer is read at the source's coordinates: only the part both cover is drawn.
    const BlitSpans s = ClipTo(dst, x, y, std::min(src->width, two->width), std::min(src->height, two->height));
    if (!s.Visible()) return 0;
    const int level = CrossfadeLevel(value);
    std::vector<uint8_t> srcCopy, twoCopy;
    const bool same = s.offsetX == s.destX && s.offsetY == s.destY;
    const Rows a = ReadRows(src, dst, same && src->width == dst->width, srcCopy);
    const Rows b = ReadRows(two, dst, same && two->width == dst->width, twoCopy);
    uint8_t* out = dst->pixelBytes();
    const size_t outStride = size_t(dst->width) * 4;
    const size_t bytes = static_cast<size_t>(s.width) * 4;
    for (int64_t row = 0; row < s.height; ++row)
        g_PixelKernels.RowCrossfade(out + size_t(s.destY + row) * outStride + size_t(s.destX) * 4,
                                    a.Row(s.offsetX, s.offsetY + row), b.Row(s.offsetX, s.offsetY + row), level,
                                    bytes);
    NoteCgPixelsChanged(dst);
    return 0;
}

int TrimCgToOpaque(ObjectNode* source, ObjectNode* output, bool hasOutput, int64_t sides, int64_t threshold) {
    ObjectNode* targetNode = TargetOf(source, output, hasOutput);
    MarkLayerDirty(targetNode);
    const CgLayer* src = NodeLayer(source);
    CgLayer* target = NodeLayer(targetNode);
    if (!HoldsPicture(src) || !target) return 0;

    // Pixels count when their alpha exceeds the threshold's low byte taken as signed (so thresholds
    // 128 to 255 count every pixel).
    const int limit = static_cast<int8_t>(static_cast<uint8_t>(threshold));
    const int32_t sw = src->width, sh = src->height;
    int32_t left = sw, right = -1, top = sh, bottom = -1;
    const uint8_t* px = src->pixelBytes();
    for (int32_t row = 0; row < sh; ++row) {
        const uint8_t* line = px + size_t(row) * sw * 4;
        for (int32_t col = 0; col < sw; ++col) {
            if (line[size_t(col) * 4 + 3] <= limit) continue;
            left = std::min(left, col);
            right = std::max(right, col);
            top = std::min(top, row);
            bottom = row;
        }
    }
    const bool any = right >= 0;
    if (!any && (sides & (kTrimTop | kTrimBottom | kTrimLeft | kTrimRight)) != 0) return 0;  // nothing to bound by
    if (!(sides & kTrimTop)) top = 0;
    if (!(sides & kTrimBottom)) bottom = sh - 1;
    if (!(sides & kTrimLeft)) left = 0;
    if (!(sides & kTrimRight)) right = sw - 1;
    const int32_t w = right - left + 1, h = bottom - top + 1;

    // An output picture of exactly the result's size is written in place.
    PixelBlock fresh;
    uint8_t* out = nullptr;
    if (hasOutput && target != src && HoldsPicture(target) && target->width == w && target->height == h) {
        out = target->pixelBytes();
    } else {
        fresh = AllocCgPictureBlock(w, h);
        if (!fresh) return -1;
        out = fresh.get();
    }
    target->hasAlpha = src->hasAlpha;
    CopyRows(out, size_t(w) * 4, px + (size_t(top) * sw + size_t(left)) * 4, size_t(sw) * 4, h, size_t(w) * 4);
    if (fresh)
        ReplaceCgPixels(target, std::move(fresh), w, h);
    else
        NoteCgPixelsChanged(target);
    MarkLayerDirty(targetNode);
    return 0;
}

int ResizeCgCanvas(ObjectNode* source, ObjectNode* output, bool hasOutput, int64_t left, int64_t right,
                   int64_t top, int64_t bottom) {
    ObjectNode* targetNode = TargetOf(source, output, hasOutput);
    MarkLayerDirty(targetNode);
    const CgLayer* src = NodeLayer(source);
    CgLayer* target = NodeLayer(targetNode);
    if (!src || !target) return 0;
    // Margins are any 64-bit values: the sums are taken wide so that none wraps into a valid size.
    using Wide = __int128;
    const int64_t sw = src->width, sh = src->height;
    const Wide w = Wide(left) + right + sw, h = Wide(top) + bottom + sh;
    if (w <= 0 || h <= 0) {
        ShowMessage("", kBadResizeText);
        return -1;
    }
    const auto Narrow = [](Wide v) { return static_cast<int64_t>(std::min<Wide>(v, INT64_MAX)); };
    const int64_t width = Narrow(w), height = Narrow(h);
    PixelBlock block = AllocCgPictureBlock(width, height);  // reports a side over 8192 or no memory
    if (!block) return -1;
    uint8_t* out = block.get();
    const size_t outStride = size_t(width) * 4;
    for (int64_t row = 0; row < height; ++row) g_PixelKernels.RowFill32(out + size_t(row) * outStride, outStride, kCanvasFillPixel);

    // The source part that lands inside the new canvas.
    if (HoldsPicture(src)) {
        const Wide c0 = std::max<Wide>(-Wide(left), 0), c1 = std::min<Wide>(sw - 1, Wide(right) + sw - 1);
        const Wide r0 = std::max<Wide>(-Wide(top), 0), r1 = std::min<Wide>(sh - 1, Wide(bottom) + sh - 1);
        if (c1 >= c0 && r1 >= r0) {
            const int64_t dx = std::max<int64_t>(left, 0), dy = std::max<int64_t>(top, 0);
            CopyRows(out + size_t(dy) * outStride + size_t(dx) * 4, outStride,
                     src->pixelBytes() + (size_t(r0) * size_t(sw) + size_t(c0)) * 4, size_t(sw) * 4,
                     static_cast<int64_t>(r1 - r0 + 1), static_cast<size_t>(c1 - c0 + 1) * 4);
        }
    }
    const bool grows = left > 0 || right > 0 || top > 0 || bottom > 0;
    target->hasAlpha = grows ? 1 : src->hasAlpha;
    ReplaceCgPixels(target, std::move(block), static_cast<int32_t>(width), static_cast<int32_t>(height));
    MarkLayerDirty(targetNode);
    return 0;
}
