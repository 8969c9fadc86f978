/*
 * Tests ToneChannel, ApplyColorTone, SaturatePixel and ApplySaturation against reference formulas
 * written here, using worked values and every eighth saturation level. The rectangle functions
 * take inclusive corners, then the source and target widths in pixels. They change the first three
 * bytes of each pixel and copy the fourth.
 */
#include "render/color_adjust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

// Tone of one channel, written out from its definition.
int ToneOf(int v, int t) {
    // Above 128 the channel moves toward 255 by (t - 128) / 128 of the gap; below 128 it moves
    // toward 0 by (128 - t) / 128. For example, v 10 with t 192 gives 10 + 64 x 245 / 128 = 132.
    const int bright = t >= 128 ? t - 128 : 0;
    const int dark = t <= 128 ? 128 - t : 0;
    return v + (bright * (255 - v)) / 128 - (v * dark) / 128;
}

// Floor division: plain integer division truncates, so -1 / 128 would give 0 where this gives -1.
int FloorDiv128(int x) { return x >= 0 ? x / 128 : -((-x + 127) / 128); }

// Saturation of one pixel, written out from its definition (floors spelled as divisions).
std::array<int, 3> SaturationOf(std::array<int, 3> bgr, int s) {
    const int g = (bgr[0] + bgr[1] + bgr[2]) / 3;
    std::array<int, 3> out{};
    if (s < 128) {
        for (int c = 0; c < 3; ++c) out[c] = bgr[c] + FloorDiv128((g - bgr[c]) * (128 - s));
        return out;
    }
    // Above 128 the factor starts at s - 128 and shrinks until every channel stays within 0..255.
    // For {200, 100, 50} at 256 the grey is 116; channel 0 caps the factor at 55 x 128 / 84 = 83
    // and channel 2 at 96, giving 254, 89, 7.
    const int m = s - 128;
    int f = m;
    for (int c = 0; c < 3; ++c) {
        const int v = bgr[c];
        const int value = v + FloorDiv128(m * (v - g));
        // These branches run only when v differs from g, since otherwise value equals v, so the
        // divisor is never zero.
        if (value > 255) f = std::min(f, (255 - v) * 128 / (v - g));
        if (value < 0) f = std::min(f, -128 * v / (v - g));
    }
    for (int c = 0; c < 3; ++c) out[c] = bgr[c] + FloorDiv128(f * (bgr[c] - g));
    return out;
}

TEST(ColorTone, WorkedValues) {
    struct Case {
        int v, t, want;
    } cases[] = {
        {0, 255, 253}, {128, 255, 254}, {255, 255, 255},  // bright red tone
        {0, 0, 0},     {200, 0, 0},     {255, 0, 0},      // tone 0 blacks out
        {77, 128, 77}, {200, 64, 100},  {10, 192, 132},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToneChannel(static_cast<uint8_t>(c.v), static_cast<uint8_t>(c.t)), c.want) << c.v << " " << c.t;
        EXPECT_EQ(ToneOf(c.v, c.t), c.want);
    }
}

TEST(ColorTone, RectangleBetweenBlocksOfDifferentWidths) {
    // Source 5 x 3, target 7 x 3; only x 1..3 of rows 1..2 change, alpha is copied.
    std::vector<uint8_t> src(5 * 3 * 4), dst(7 * 3 * 4, 0xEE);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
    const int32_t tone = 0xFF4080;  // red brightened, green darkened, blue neutral
    // Corners (1, 1) and (3, 2) are inclusive; the tone's low byte applies to byte 0 of each
    // pixel.
    ApplyColorTone(dst.data(), src.data(), 1, 1, 3, 2, 5, 7, tone);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
            const uint8_t* d = &dst[(y * 7 + x) * 4];
            if (y < 1 || x < 1 || x > 3) {
                EXPECT_EQ(d[0], 0xEE);
                continue;
            }
            const uint8_t* s = &src[(y * 5 + x) * 4];
            EXPECT_EQ(d[0], ToneOf(s[0], 0x80));
            EXPECT_EQ(d[1], ToneOf(s[1], 0x40));
            EXPECT_EQ(d[2], ToneOf(s[2], 0xFF));
            EXPECT_EQ(d[3], s[3]);
        }
}

TEST(Saturation, WorkedValuesAndEveryLevel) {
    uint8_t p[3] = {200, 100, 50};
    SaturatePixel(p, 256);  // the factor shrinks so that blue stays at most 255 and red at least 0
    EXPECT_EQ(p[0], 254);
    EXPECT_EQ(p[1], 89);
    EXPECT_EQ(p[2], 7);
    uint8_t grey[3] = {200, 100, 50};
    SaturatePixel(grey, 0);
    EXPECT_EQ(grey[0], 116);
    EXPECT_EQ(grey[1], 116);
    EXPECT_EQ(grey[2], 116);

    const std::array<int, 3> colours[] = {{200, 100, 50}, {0, 255, 0}, {255, 255, 255}, {3, 250, 128}, {90, 91, 92}};
    for (int s = 0; s <= 256; s += 8) {
        for (const auto& c : colours) {
            uint8_t q[3] = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])};
            SaturatePixel(q, s);
            const auto want = SaturationOf(c, s);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(q[k], want[k]) << "s=" << s << " channel " << k;
                EXPECT_GE(want[k], 0);
                EXPECT_LE(want[k], 255);
            }
            // Level 128 leaves every pixel unchanged.
            if (s == 128) {
                for (int k = 0; k < 3; ++k) EXPECT_EQ(q[k], c[k]);
            }
        }
    }
}

TEST(Saturation, InPlaceKeepsAlpha) {
    std::vector<uint8_t> px = {200, 100, 50, 77, 10, 20, 30, 0};
    ApplySaturation(px.data(), px.data(), 0, 0, 1, 0, 2, 2, 0);
    EXPECT_EQ(px, (std::vector<uint8_t>{116, 116, 116, 77, 20, 20, 20, 0}));
}

}  // namespace
