// A GIF writer for test fixtures and benchmarks: a logical screen, global and local colour tables,
// graphic control, comment and loop-count extensions, interlaced images, and an LZW encoder of its
// own whose codes grow to 12 bits.
#pragma once
#include <cstdint>
#include <vector>

struct GifImageSpec {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;       // width x height, rows top-down in picture order
    bool interlaced = false;            // the writer stores the rows in the four-pass order
    std::vector<uint8_t> localPalette;  // red, green, blue triples; empty for none
    bool control = false;               // write a graphic control extension before the image
    int disposal = 0;
    bool transparent = false;
    int delay = 0;
    int transparentIndex = 0;
    int minCodeSize = 8;
    // When the 4096-entry table is full: true sends a clear code; false goes on with 12-bit codes
    // and no new entries until the image ends.
    bool clearWhenFull = true;
};

struct GifSpec {
    int screenWidth = 0;
    int screenHeight = 0;
    std::vector<uint8_t> globalPalette;  // red, green, blue triples; empty for none
    int loopCount = -1;                  // 0 or more: a NETSCAPE2.0 application extension
    bool comment = false;                // a comment extension before the first image
    bool extraSubBlocks = false;         // every extension carries a further data sub-block
    std::vector<GifImageSpec> images;
    bool trailer = true;
};

std::vector<uint8_t> EncodeGif(const GifSpec& spec);

// The LZW image data of one image: the minimum code size byte, then the data sub-blocks and the
// terminator.
std::vector<uint8_t> EncodeGifLzw(const std::vector<uint8_t>& indices, int minCodeSize, bool clearWhenFull);
