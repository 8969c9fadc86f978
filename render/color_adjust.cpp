/*
 * Tone and saturation adjustments over an inclusive pixel rectangle, read from B, G, R, A source
 * pixels and written to the target with alpha copied unchanged. ApplyColorTone maps each channel
 * through a 256-entry table built by ToneChannel, and ApplySaturation runs SaturatePixel on each
 * pixel. Both walk the rectangle through ForEachPixel, which indexes source and target with their
 * own row widths at the same (x, y).
 */
#include "render/color_adjust.h"

#include <algorithm>
#include <array>
#include <cstddef>

// t above 128 moves v toward 255 by (t - 128) / 128 of the gap, and t below 128 moves it toward 0;
// t = 128 leaves v. For example, v 100 with t 192 gives 100 + 64 x 155 / 128 = 177.
uint8_t ToneChannel(uint8_t v, uint8_t t) {
    const int bright = t >= 128 ? t - 128 : 0;
    const int dark = t <= 128 ? 128 - t : 0;
    return static_cast<uint8_t>(v + bright * (255 - v) / 128 - v * dark / 128);
}

void SaturatePixel(uint8_t bgr[3], int32_t s) {
    const int g = (bgr[0] + bgr[1] + bgr[2]) / 3;
    // Below 128 each channel moves toward the grey mean g by (128 - s) / 128, so s 0 gives exactly
    // g.
    if (s < 128) {
        for (int c = 0; c < 3; ++c) {
            const int v = bgr[c];
            bgr[c] = static_cast<uint8_t>(v + (((g - v) * (128 - s)) >> 7));
        }
        return;
    }
    const int m = s - 128;
    int f = m;
    // f shrinks so that no channel leaves 0..255. For example, v 200 with g 100 and s 255 would
    // give 299, so f becomes 55 x 128 / 100 = 70 and v becomes 254.
    for (int c = 0; c < 3; ++c) {
        const int v = bgr[c], dv = v - g;
        const int value = v + ((m * dv) >> 7);
        if (value > 255) f = std::min(f, (255 - v) * 128 / dv);
        else if (value < 0) f = std::min(f, -128 * v / dv);
    }
    for (int c = 0; c < 3; ++c) {
        const int v = bgr[c];
        bgr[c] = static_cast<uint8_t>(v + ((f * (v - g)) >> 7));
    }
}

namespace {

template <class PixelFn>
void ForEachPixel(uint8_t* target, const uint8_t* source, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                  int32_t sourceWidth, int32_t targetWidth, PixelFn&& fn) {
    // Both corners are inclusive, and the rectangle must lie inside both buffers.
    if (x1 < x0 || y1 < y0) return;
    for (int64_t y = y0; y <= y1; ++y) {
        const uint8_t* s = source + (static_cast<ptrdiff_t>(y) * sourceWidth + x0) * 4;
        uint8_t* d = target + (static_cast<ptrdiff_t>(y) * targetWidth + x0) * 4;
        for (int64_t x = x0; x <= x1; ++x, s += 4, d += 4) fn(d, s);
    }
}

}  // namespace

void ApplyColorTone(uint8_t* target, const uint8_t* source, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                    int32_t sourceWidth, int32_t targetWidth, int32_t tone) {
    std::array<std::array<uint8_t, 256>, 3> lut;  // blue, green, red
    for (int c = 0; c < 3; ++c) {
        // Byte c of the tone is channel c's target: blue in the low byte, then green and red; the
        // top byte is not read.
        const uint8_t t = static_cast<uint8_t>(tone >> (8 * c));
        for (int v = 0; v < 256; ++v) lut[c][v] = ToneChannel(static_cast<uint8_t>(v), t);
    }
    ForEachPixel(target, source, x0, y0, x1, y1, sourceWidth, targetWidth, [&](uint8_t* d, const uint8_t* s) {
        d[0] = lut[0][s[0]];
        d[1] = lut[1][s[1]];
        d[2] = lut[2][s[2]];
        d[3] = s[3];
    });
}

void ApplySaturation(uint8_t* target, const uint8_t* source, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     int32_t sourceWidth, int32_t targetWidth, int32_t saturation) {
    ForEachPixel(target, source, x0, y0, x1, y1, sourceWidth, targetWidth, [&](uint8_t* d, const uint8_t* s) {
        uint8_t bgr[3] = {s[0], s[1], s[2]};
        SaturatePixel(bgr, saturation);
        d[0] = bgr[0];
        d[1] = bgr[1];
        d[2] = bgr[2];
        d[3] = s[3];
    });
}
