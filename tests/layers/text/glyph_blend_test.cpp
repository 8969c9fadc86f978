// The keep-background blend of smoothed ink: the scalar row and the AVX2 row against the formula,
// over every ink count and layer alpha.
#include "layers/text/glyph_blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

uint32_t Expected(uint32_t dst, uint32_t s, int ink) {
    const int32_t a = std::min(18 * ink, 255) + 1;
    const int32_t d = static_cast<int32_t>(dst >> 24);
    const int32_t na = a + d - ((d * a) >> 8) - 1;
    uint32_t out = static_cast<uint32_t>(na) << 24;
    for (int shift : {16, 8, 0}) {
        const int32_t sc = static_cast<int32_t>(s >> shift & 0xFF), cc = static_cast<int32_t>(dst >> shift & 0xFF);
        out |= static_cast<uint32_t>(cc + (sc - cc) * a / (na + 1)) << shift;
    }
    return out;
}

TEST(GlyphBlend, RowsMatchTheFormulaForEveryInkCountAndAlpha) {
    std::vector<BlendInkRowFn> rows = {BlendInkRowScalar};
    if (GlyphBlendHasAvx2()) rows.push_back(BlendInkRowAvx2);
    for (BlendInkRowFn row : rows) {
        for (int ink = 0; ink <= 16; ++ink) {
            // Colours 0 and 255 against every channel value give every difference from -255 to 255.
            for (uint32_t s : {0x000000u, 0xFFFFFFu, 0x80FF01u}) {
                for (uint32_t c = 0; c < 256; ++c) {
                    // 259 pixels: every layer alpha, and a tail shorter than one vector.
                    std::vector<uint32_t> pixels(259), expected(259);
                    for (uint32_t d = 0; d < 259; ++d) {
                        pixels[d] = (d % 256) << 24 | c << 16 | (255 - c) << 8 | ((c * 7 + d) & 0xFF);
                        expected[d] = Expected(pixels[d], s, ink);
                    }
                    const std::vector<uint8_t> inks(259, static_cast<uint8_t>(ink));
                    row(pixels.data(), inks.data(), 259, s);
                    ASSERT_EQ(pixels, expected) << "ink " << ink << " colour " << std::hex << s << " channel " << c;
                }
            }
        }
    }
}

}  // namespace
