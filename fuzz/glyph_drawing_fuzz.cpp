// Text that scripts draw comes from script bodies and variables: any Shift-JIS bytes, any style and
// any position. The first 12 bytes choose the style (size, height, direction, render mode,
// keep-background, gradient type, edge) and the position in a small picture; the rest is the text.
// The cells are hand-made from the character bytes, so every placement and clipping path runs
// without fonts.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "layers/text/glyph_drawing.h"
#include "layers/text/text_style.h"

namespace {
void PatternCell(GlyphChar ch, int32_t, int32_t, uint8_t* bits, int32_t cell) {
    const size_t bytes = static_cast<size_t>(cell) * cell / 8;
    for (size_t i = 0; i < bytes; ++i) bits[i] = static_cast<uint8_t>(ch.bytes[i & 1] ^ (i * 131));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    static const bool ready = [] {
        SetGlyphRasterizer(PatternCell);
        InitFontListWith({{"Fuzz", 0, 1}, {"Fixed", 0, 0}, {"Other", 1, 255}}, 0);
        return true;
    }();
    (void)ready;
    if (size < 12) return 0;
    TextStyle& s = g_TextStyles[0];
    s.size = data[0] % 80;
    s.height = data[1] % 80;
    s.direction = data[2] % 10;
    s.renderMode = data[3] & 1;
    s.keepBackground = data[4] & 1;
    s.gradientType = data[5] % 10;
    s.colour = data[6] * 0x010203;
    s.gradientColour = (data[7] & 1) ? -1 : data[7] * 0x030201;
    s.fontIndex = data[8] % 3;
    const int64_t edge = data[9] % 24;
    const int64_t x = static_cast<int8_t>(data[10]);
    const int64_t y = static_cast<int8_t>(data[11]);
    std::vector<uint32_t> pixels(48 * 40, 0x80402010);
    const GlyphTarget target{pixels.data(), 48, 40};
    DrawTextIntoPicture(target, std::string_view(reinterpret_cast<const char*>(data + 12), size - 12), x, y, edge);
    return 0;
}
