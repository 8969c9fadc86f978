// Colour tone and saturation of a rectangle of pixels, from a source block into a target block at
// the same place. The compositor draws a layer with these applied (into the layer's adjusted copy);
// the picture filters use them too. Alpha is copied unchanged.
#pragma once
#include <cstdint>

constexpr int32_t kToneNeutral = 0x808080;
constexpr int32_t kSaturationNeutral = 128;

// Pixels x0..x1 of rows y0..y1 (inclusive) of source (row stride 4 x sourceWidth) are written at
// the same place in target (row stride 4 x targetWidth). Per channel byte t of tone (blue bits 0-7,
// green 8-15, red 16-23): v + (t - 128) x (255 - v) / 128 above 128, v - v x (128 - t) / 128 below.
void ApplyColorTone(uint8_t* target, const uint8_t* source, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                    int32_t sourceWidth, int32_t targetWidth, int32_t tone);

// Saturation s (128 neutral, 0 grey): the colour channels move towards (s < 128) or away from the
// pixel's grey (B + G + R) / 3, shrinking the factor above 128 so that no channel leaves 0..255.
void ApplySaturation(uint8_t* target, const uint8_t* source, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     int32_t sourceWidth, int32_t targetWidth, int32_t saturation);

// The per-channel value of one tone byte and the per-pixel result of one saturation (B, G, R).
uint8_t ToneChannel(uint8_t v, uint8_t toneByte);
void SaturatePixel(uint8_t bgr[3], int32_t saturation);
