// A BMP writer for test fixtures: 1, 4, 8, 24 and 32 bits (and any other bit count with rows of
// zero bytes), a palette after an information header of any size, bottom-up or top-down rows.
#pragma once
#include <cstdint>
#include <vector>

struct BmpSpec {
    int width = 0;
    int height = 0;
    int bitCount = 24;
    std::vector<uint32_t> values;   // width x height, top row first: palette indices up to 8 bits,
                                    // 0xAARRGGBB for 24 bits (alpha ignored) and 32 bits
    std::vector<uint32_t> palette;  // 0x00RRGGBB entries, written as blue, green, red, 0
    bool topDown = false;           // a negative height with the top row first in the file
    uint32_t infoSize = 40;         // bytes of the information header (the rest is zero)
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;       // written as is; 0 means "2 to the bit count"
    std::vector<uint32_t> masks;    // bit-field masks: right after a 40-byte header (before the
                                    // palette), or inside a larger header from its byte 40
};

std::vector<uint8_t> EncodeBmp(const BmpSpec& spec);

// Bytes of one padded row of that bit count.
uint64_t BmpSpecRowBytes(int bitCount, int width);
