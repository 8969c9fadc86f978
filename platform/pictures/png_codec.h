// PNG decoding through libspng. No gamma or colour correction is applied: the pixels are the
// file's samples, 16-bit samples reduced to 8 bits, palettes and tRNS transparency expanded.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/pictures/picture_target.h"

// Results of PngDecodeBgra that the engine reports with numbers of its own.
constexpr int kPngNotReadable = 101;  // not a PNG, or its header or metadata is damaged
constexpr int kPngBadSize = 102;      // the header's size is zero or beyond what the library takes
constexpr int kPngDataError = 103;    // the image data is damaged or ends early

struct PngInfo {
    int width = 0;
    int height = 0;
    bool opaque = false;  // no alpha channel and no tRNS chunk
};

// Reads the header; 0, kPngNotReadable or kPngBadSize.
int PngReadInfo(std::span<const uint8_t> file, PngInfo& info);

// Decodes a whole PNG file in memory to BGRA, rows top-down. 0 when every row was written;
// kPngNotReadable or kPngBadSize before the target was asked; -1 when the target refused;
// kPngDataError when the data failed after the target was given (its contents are then undefined).
// info receives the header whenever the header was read.
int PngDecodeBgra(std::span<const uint8_t> file, const PictureTarget& target, PngInfo& info);

// Encodes BGRA pixels as an 8-bit PNG: RGBA when withAlpha, else RGB; level 0..9 is the deflate
// level. False, with out empty, when libspng fails.
bool PngEncodeBgra(const uint8_t* bgra, int width, int height, bool withAlpha, int level, std::vector<uint8_t>& out);
