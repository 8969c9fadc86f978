// Fixture encoders over the picture libraries' own encoders: PNG (libspng), JPEG (libjpeg) and
// WebP (libwebp). Each returns the file bytes, or an empty vector when the library failed.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct PngSpec {
    int width = 0;
    int height = 0;
    uint8_t colourType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    uint8_t bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> samples;       // the rows as PNG holds them: packed, 16-bit big-endian, no filter byte
    std::vector<uint8_t> palette;       // red, green, blue triples for colour type 3
    std::vector<uint8_t> paletteAlpha;  // tRNS alpha of the first palette entries
    std::optional<std::array<uint16_t, 3>> colourKey;  // tRNS of grey (first value) or RGB pictures
};
std::vector<uint8_t> EncodePng(const PngSpec& spec);

// components 3: red, green, blue samples; 1: grey; 4: CMYK (stored as such, with an Adobe marker). Quality 1 to 100; fullChroma keeps 1x1 sampling.
std::vector<uint8_t> EncodeJpeg(int width, int height, int components, const std::vector<uint8_t>& samples,
                                int quality, bool fullChroma = true, bool progressive = false);

// bgra: width x height pixels of blue, green, red, alpha.
std::vector<uint8_t> EncodeWebpLossless(int width, int height, const std::vector<uint8_t>& bgra);
std::vector<uint8_t> EncodeWebpLossy(int width, int height, const std::vector<uint8_t>& bgra, float quality);
