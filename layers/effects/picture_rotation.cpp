/*
 * Turns a picture about its centre by whole degrees and keeps its size. 0 and 180 are exact copies
 * and point reflections; every other angle maps each result pixel back to a 16.16 source position
 * through Turn. 90 and 270 test a band of columns, and the rest solve per row which columns land
 * inside. Rotate picks the target layer and writes straight into a separate same-sized picture or
 * else into a fresh block that replaces the target's. It then sets the has-alpha flag and marks
 * the layer dirty; RotateCg and RotateCgSmooth only choose the rotator.
 */
#include "layers/effects/picture_rotation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "layers/cg_layer.h"
#include "layers/effects/effect_result.h"
#include "render/dirty_rect.h"

namespace {

constexpr double kPi = 3.1415926535;

// Rounds the quotient toward negative infinity: FloorDiv(-7, 2) is -4 where plain division gives
// -3. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// Ceiling by flooring the negated numerator: CeilDiv(7, 2) = -FloorDiv(-7, 2) = 4.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The x for which lo <= start + x * step <= hi, as [first, end); empty when none.
struct Span {
    int64_t first, end;
};
Span Solve(int64_t start, int64_t step, int64_t lo, int64_t hi) {
    // A zero step leaves the position fixed, so either every x qualifies (a range bounded by a
    // quarter of the int64 limits) or none does.
    if (step == 0) return start >= lo && start <= hi ? Span{INT64_MIN / 4, INT64_MAX / 4} : Span{0, 0};
    // For example start 0, step 65536, lo 0 and hi 5 x 65536 - 1 give first 0 and end
    // FloorDiv(327679, 65536) + 1 = 5.
    if (step > 0) return {CeilDiv(lo - start, step), FloorDiv(hi - start, step) + 1};
    // A negative step swaps the roles: hi bounds the first x and lo the last.
    return {CeilDiv(hi - start, step), FloorDiv(lo - start, step) + 1};
}

// Fixed-point state of one rotation: w and h of the picture, c and s the cosine and sine times
// 65536 (truncated toward zero), cx and cy the integer centre.
struct Turn {
    int32_t w, h;
    int64_t c, s, cx, cy;
    // 16.16 source position of result column 0 of row y; each column adds (c, s).
    int64_t RowX(int64_t y) const { return (cx << 16) - cx * c - (y - cy) * s; }
    // RowY is the matching vertical term; together they take result pixel (0, y) about (cx, cy)
    // back into the source.
    int64_t RowY(int64_t y) const { return (cy << 16) - cx * s + (y - cy) * c; }
    // Negative positions are refused before shifting, so only the integer parts of non-negative
    // positions are compared with w and h.
    bool Inside(int64_t sx, int64_t sy) const { return sx >= 0 && (sx >> 16) < w && sy >= 0 && (sy >> 16) < h; }
    // Byte address of pixel (x, y) in a packed 4-byte-per-pixel picture of width w.
    const uint8_t* At(const uint8_t* src, int64_t x, int64_t y) const { return src + (y * w + x) * 4; }
};

// Copies the pixel under the integer part of the position with no bounds test; callers test first
// or rely on the solved spans.
void Nearest(uint8_t* o, const uint8_t* src, const Turn& t, int64_t sx, int64_t sy) {
    std::memcpy(o, t.At(src, sx >> 16, sy >> 16), 4);
}

// All four taps inside: B, G, R and A interpolated with arithmetic shifts; else false.
bool Bilinear(uint8_t* o, const uint8_t* src, const Turn& t, int64_t sx, int64_t sy) {
    // The second taps are one |cos| or |sin| step further along, in 16.16, not simply the next
    // pixel.
    const int64_t x0 = sx >> 16, x1 = (sx + std::llabs(t.c)) >> 16, y0 = sy >> 16, y1 = (sy + std::llabs(t.s)) >> 16;
    if (sx < 0 || sy < 0 || x1 >= t.w || y1 >= t.h || x0 >= t.w || y0 >= t.h) return false;
    // The fractions are the top 8 of the 16 fractional bits, 0 to 255.
    const int64_t fx = (sx >> 8) & 0xFF, fy = (sy >> 8) & 0xFF;
    const uint8_t *p00 = t.At(src, x0, y0), *p10 = t.At(src, x1, y0), *p01 = t.At(src, x0, y1), *p11 = t.At(src, x1, y1);
    for (int c = 0; c < 4; ++c) {
        const int64_t top = p00[c] + (((int64_t{p10[c]} - p00[c]) * fx) >> 8);
        const int64_t bottom = p01[c] + (((int64_t{p11[c]} - p01[c]) * fx) >> 8);
        // For taps 0 and 255 with fx 128 the top line gives 0 + (255 x 128 >> 8) = 127.
        o[c] = static_cast<uint8_t>(top + (((bottom - top) * fy) >> 8));
    }
    return true;
}

// 90 and 270 degrees: the columns the turned picture can cover, each tested; nearest for every
// rotator.
void QuarterTurn(uint8_t* dst, const uint8_t* src, const Turn& t) {
    // A band [lo, hi) centred on w / 2 with half-width h / 2, clamped to the picture; for w 100
    // and h 40 the loop covers columns 30 to 69.
    const int64_t lo = std::max<int64_t>(0, t.w / 2 - t.h / 2);
    int64_t hi = t.w / 2 + t.h / 2;
    if (hi >= t.w) hi = t.w - 1;
    for (int64_t y = 0; y < t.h; ++y) {
        uint8_t* row = dst + y * t.w * 4;
        // Each row is cleared first, so columns outside the band or mapping outside the source
        // stay transparent black.
        std::memset(row, 0, static_cast<size_t>(t.w) * 4);
        const int64_t sx0 = t.RowX(y), sy0 = t.RowY(y);
        for (int64_t x = lo; x < hi; ++x) {
            const int64_t sx = sx0 + x * t.c, sy = sy0 + x * t.s;
            if (t.Inside(sx, sy)) Nearest(row + x * 4, src, t, sx, sy);
        }
    }
}

}  // namespace

void RotatePicture(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h, int64_t angle, Rotator rotator) {
    // Normalises any angle, negatives included, to 0 .. 359; -90 becomes 270.
    const int64_t a = ((angle % 360) + 360) % 360;
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    if (a == 0) {
        for (int64_t y = 0; y < h; ++y) std::memcpy(dst + y * w * 4, src + y * w * 4, rowBytes);
        return;
    }
    if (a == 180) {
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) std::memcpy(dst + (y * w + x) * 4, src + ((h - 1 - y) * w + (w - 1 - x)) * 4, 4);
        return;
    }
    const double radians = static_cast<double>(a) * kPi / 180;
    const Turn t{w, h, static_cast<int64_t>(std::cos(radians) * 65536), static_cast<int64_t>(std::sin(radians) * 65536),
                 w / 2, h / 2};
    if (a == 90 || a == 270) {
        QuarterTurn(dst, src, t);
        return;
    }
    for (int64_t y = 0; y < h; ++y) {
        uint8_t* row = dst + y * w * 4;
        std::memset(row, 0, rowBytes);
        const int64_t sx0 = t.RowX(y), sy0 = t.RowY(y);
        // The columns whose source position lies inside, exactly; the last column of the picture is
        // never sampled.
        const Span across = Solve(sx0, t.c, 0, (int64_t{w} << 16) - 1), down = Solve(sy0, t.s, 0, (int64_t{h} << 16) - 1);
        // Clamped to the picture's columns; an empty intersection leaves first >= end and the row
        // stays cleared.
        const int64_t first = std::max<int64_t>({across.first, down.first, 0});
        const int64_t end = std::min<int64_t>({across.end, down.end, int64_t{w} - 1});
        for (int64_t x = first; x < end; ++x) {
            const int64_t sx = sx0 + x * t.c, sy = sy0 + x * t.s;
            uint8_t* o = row + x * 4;
            switch (rotator) {
            // NearestSpans trusts the solved span, Nearest tests each position again, and Bilinear
            // leaves the cleared pixel where a tap falls outside.
            case Rotator::NearestSpans: Nearest(o, src, t, sx, sy); break;
            case Rotator::Nearest:
                if (t.Inside(sx, sy)) Nearest(o, src, t, sx, sy);
                break;
            case Rotator::Bilinear: Bilinear(o, src, t, sx, sy); break;
            }
        }
    }
}

namespace {

int Rotate(ObjectNode* sourceNode, ObjectNode* outputNode, int64_t angle, bool hasOutput, Rotator rotator) {
    CgLayer* source = NodeLayer(sourceNode);
    // A source without a picture ends the call with 0 and changes nothing.
    if (!source || !source->pixelBytes()) return 0;
    // With no output requested, or one requested but none given, the source is rotated in place.
    ObjectNode* targetNode = hasOutput && outputNode ? outputNode : sourceNode;
    CgLayer* target = NodeLayer(targetNode);
    if (!target) return 0;
    const int32_t w = source->width, h = source->height;
    // Angles that are not a multiple of 180 uncover corners, so the result is marked as having
    // alpha; 0 and 180 keep the source's flag.
    const uint8_t newAlpha = angle % 180 != 0 ? 1 : source->hasAlpha;
    // An output of the same size is written directly, unless it is the picture being read.
    if (target != source && target->pixelBytes() && target->width == w && target->height == h) {
        RotatePicture(target->pixelBytes(), source->pixelBytes(), w, h, angle, rotator);
        NoteCgPixelsChanged(target);
    } else {
        // The source itself, or a target of another size or without a picture, gets a fresh w x h
        // block, so reads never see partly rotated pixels; the target takes the source's size.
        PixelBlock block = AllocEffectResult(w, h);
        // Returns before anything on the target has changed.
        if (!block) return -1;
        RotatePicture(block.get(), source->pixelBytes(), w, h, angle, rotator);
        ReplaceCgPixels(target, std::move(block), w, h);
    }
    target->hasAlpha = newAlpha;
    MarkLayerDirty(targetNode);
    return 0;
}

}  // namespace

int RotateCg(ObjectNode* source, ObjectNode* output, int64_t angle, bool hasOutput, int32_t kind) {
    // Kind 12 selects the span rotator; every other kind selects the per-pixel test.
    return Rotate(source, output, angle, hasOutput, kind == 12 ? Rotator::NearestSpans : Rotator::Nearest);
}

int RotateCgSmooth(ObjectNode* source, ObjectNode* output, int64_t angle, bool hasOutput) {
    return Rotate(source, output, angle, hasOutput, Rotator::Bilinear);
}
