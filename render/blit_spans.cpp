/*
 * Clips a placed source rectangle to a clip rectangle. ClipToRect turns the inclusive corners into
 * a start and size with SpanSize, then ClipBlitSpans runs ClipAxis on x and y on their own and
 * copies each axis's overhang bits, offset, destination and size into the spans.
 */
#include "render/blit_spans.h"

#include <limits>

namespace {

using Wide = __int128;

struct AxisResult {
    uint8_t overhang;
    int64_t offset, dest, size;
};

// One axis in 128-bit arithmetic, so that no position a script can store overflows. A part that
// misses the clip comes out with size 0 and offset 0.
AxisResult ClipAxis(int64_t source, int32_t sourceSize, int64_t clip, int32_t clipSize) {
    const Wide s = source, sEnd = s + sourceSize, c = clip, cEnd = c + clipSize;
    uint8_t overhang = 0;
    if (s < c) overhang |= kSpanStartsBeforeClip;
    if (sEnd > cEnd) overhang |= kSpanEndsAfterClip;
    Wide size, dest, offset;
    // The two overhang bits pick the case. For example, source 10 size 20 against clip 15 size 10
    // sets both bits, giving size 10, dest 15 and offset 5.
    switch (overhang) {
    case 0: size = sourceSize, dest = s, offset = 0; break;
    case kSpanEndsAfterClip: size = cEnd - s, dest = s, offset = 0; break;
    case kSpanStartsBeforeClip: size = sEnd - c, dest = c, offset = c - s; break;
    default: size = clipSize, dest = c, offset = c - s; break;
    }
    // A missed axis keeps its overhang bits but reports dest as the clip start.
    if (size <= 0) return {overhang, 0, clip, 0};
    // A visible part lies inside both rectangles, so its values fit in 64 bits.
    return {overhang, static_cast<int64_t>(offset), static_cast<int64_t>(dest), static_cast<int64_t>(size)};
}

// Counts an inclusive range: 0..9 gives 10, last below first gives 0, and counts above the int32
// maximum are clamped to it.
int32_t SpanSize(int64_t first, int64_t last) {
    const Wide n = Wide(last) - first + 1;
    if (n <= 0) return 0;
    return n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(n);
}

}  // namespace

void ClipBlitSpans(BlitSpans& s) {
    const AxisResult x = ClipAxis(s.sourceX, s.sourceWidth, s.clipX, s.clipWidth);
    const AxisResult y = ClipAxis(s.sourceY, s.sourceHeight, s.clipY, s.clipHeight);
    s.horizontalCase = x.overhang;
    s.verticalCase = y.overhang;
    s.offsetX = x.offset;
    s.offsetY = y.offset;
    s.destX = x.dest;
    s.destY = y.dest;
    s.width = x.size;
    s.height = y.size;
}

BlitSpans ClipToRect(int64_t sourceX, int64_t sourceY, int32_t sourceWidth, int32_t sourceHeight, int64_t x0,
                     int64_t y0, int64_t x1, int64_t y1) {
    BlitSpans s;
    s.sourceX = sourceX;
    s.sourceY = sourceY;
    s.sourceWidth = sourceWidth;
    s.sourceHeight = sourceHeight;
    s.clipX = x0;
    s.clipY = y0;
    s.clipWidth = SpanSize(x0, x1);
    s.clipHeight = SpanSize(y0, y1);
    ClipBlitSpans(s);
    return s;
}
