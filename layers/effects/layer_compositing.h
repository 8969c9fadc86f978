// Layer-to-layer compositing: scripts combine layer pictures directly through the layer operation
// command. One layer's picture is drawn onto another's at a position (with the source's opacity, or
// with both layers' opacities), two layers are cross-faded into a third, the pixels in which two
// pictures differ or agree are kept, a picture is cut down to its opaque part, and a picture's
// canvas grows or shrinks by margins. Only pixel data changes; layers never move or re-order.
//
// Positions are in destination pixels and may lie partly or wholly outside it. A layer without a
// picture takes part in nothing.
#pragma once
#include <cstdint>

struct ObjectNode;

// The value of the pixels a grown canvas is filled with (transparent grey, as decoded pictures have).
constexpr uint32_t kCanvasFillPixel = 0x00808080u;

// Draws the source over the destination with the source's alpha scaled by its opacity; an opacity
// of 0 draws nothing and leaves the destination's has-alpha flag alone. Always 0.
int CompositeCg(ObjectNode* source, ObjectNode* destination, int64_t x, int64_t y);
// The same with the destination's alpha first scaled by its own layer's opacity; the destination's
// has-alpha flag is set whatever the opacities. Always 0.
int CompositeCgTwoOpacities(ObjectNode* source, ObjectNode* destination, int64_t x, int64_t y);
// Per pixel, by whole 32-bit values: DiffCg writes 0 where destination and source agree and the
// source where they differ; KeepEqualPixels keeps agreeing pixels and writes 0 elsewhere. Always 0.
int DiffCg(ObjectNode* source, ObjectNode* destination, int64_t x, int64_t y);
int KeepEqualPixels(ObjectNode* source, ObjectNode* destination, int64_t x, int64_t y);

// The level a cross-fade value gives: value + 1 below 256, else 256 (never below 0).
int CrossfadeLevel(int64_t value);
// Cross-fades the source toward the second layer into the destination at (x, y): every byte becomes
// s + ((t - s) x level >> 8), t being the second layer's pixel at the source's own coordinates. The
// part drawn is the source clipped to the destination and to the second layer's size. Nothing
// happens when a layer has no picture. x2 and y2 are not used. Always 0.
int CrossfadeCgLayers(ObjectNode* source, ObjectNode* second, ObjectNode* destination, int64_t x, int64_t y,
                      int64_t x2, int64_t y2, int64_t value);

// Trim sides (bits of the sides value).
constexpr int64_t kTrimTop = 8, kTrimBottom = 4, kTrimLeft = 2, kTrimRight = 1;

// Cuts the source down to the bounding box of its pixels whose alpha exceeds the threshold's low
// byte read as a signed number, on the sides whose bits are set (the others stay at the picture's
// edge). The result goes to the output layer when hasOutput, else replaces the source's picture.
// When no pixel counts and a side is asked for, the target is left as it is. 0; -1 after reporting
// (too large, no memory), the target unchanged.
int TrimCgToOpaque(ObjectNode* source, ObjectNode* output, bool hasOutput, int64_t sides, int64_t threshold);

// Grows (positive margins) or crops (negative margins) the source's canvas; new pixels are
// kCanvasFillPixel. The result goes to the output layer when hasOutput, else replaces the source's
// picture. A result of 0 or fewer pixels on a side shows "リサイズ後のサイズが不正です。"; too large
// or no memory is reported as for any picture. 0; -1 on failure, the target unchanged.
int ResizeCgCanvas(ObjectNode* source, ObjectNode* output, bool hasOutput, int64_t left, int64_t right,
                   int64_t top, int64_t bottom);
