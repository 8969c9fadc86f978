// Putting smoothed ink over a layer's pixels (keep-background): the exact blend of a row of ink
// counts in one colour, as a scalar model and an AVX2 version chosen at run time. Both give the same
// pixels for every input.
#pragma once
#include <cstdint>

// Ink of alpha a (1 to 256: the alpha step + 1) in colour s (0xRRGGBB) over the pixel.
uint32_t BlendInkOver(uint32_t dst, uint32_t colour, int32_t a);

// dst[i] becomes the blend of ink count ink[i] (0 to 16) in colour over it, for i below count.
using BlendInkRowFn = void (*)(uint32_t* dst, const uint8_t* ink, int32_t count, uint32_t colour);
void BlendInkRowScalar(uint32_t* dst, const uint8_t* ink, int32_t count, uint32_t colour);
void BlendInkRowAvx2(uint32_t* dst, const uint8_t* ink, int32_t count, uint32_t colour);
bool GlyphBlendHasAvx2();
// The AVX2 row when the processor has it, else the scalar one.
BlendInkRowFn ChosenBlendInkRow();
