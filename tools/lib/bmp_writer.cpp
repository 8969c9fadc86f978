/*
 * Builds a whole BMP file in one zeroed buffer: it sizes the file from the row stride, header
 * size, masks and palette, fills in the header fields, places the masks and palette, then packs
 * each pixel value into its row. Header fields it does not write, row padding, and rows of
 * unhandled bit counts stay zero.
 */
#include "tools/lib/bmp_writer.h"

#include "core/base/byte_reader.h"

// Rounds the row's bits up to whole 32-bit words: width 5 at 24 bits is 120 bits, (120 + 31) / 32
// = 4 words, so 16 bytes.
uint64_t BmpSpecRowBytes(int bitCount, int width) {
    return (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount) + 31) / 32 * 4;
}

std::vector<uint8_t> EncodeBmp(const BmpSpec& spec) {
    const uint64_t rowBytes = BmpSpecRowBytes(spec.bitCount, spec.width);
    // Masks take room of their own only after a header of 40 bytes or less; a larger header holds
    // them from its byte 40, so they add nothing here.
    const uint32_t masksAfter = spec.infoSize <= 40 ? static_cast<uint32_t>(spec.masks.size() * 4) : 0;
    const uint32_t tablesAt = 14 + spec.infoSize + masksAfter;
    const uint32_t dataOffset = tablesAt + static_cast<uint32_t>(spec.palette.size() * 4);
    const size_t total = dataOffset + rowBytes * static_cast<uint64_t>(spec.height);
    std::vector<uint8_t> out(total, 0);
    uint8_t* p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    StoreLe32(p + 2, static_cast<uint32_t>(total));
    StoreLe32(p + 10, dataOffset);
    StoreLe32(p + 14, spec.infoSize);
    StoreLe32(p + 18, static_cast<uint32_t>(spec.width));
    StoreLe32(p + 22, static_cast<uint32_t>(spec.topDown ? -spec.height : spec.height));
    p[26] = 1;
    p[28] = static_cast<uint8_t>(spec.bitCount);
    StoreLe32(p + 30, spec.compression);
    StoreLe32(p + 34, static_cast<uint32_t>(rowBytes * static_cast<uint64_t>(spec.height)));
    StoreLe32(p + 46, spec.coloursUsed);
    const uint32_t masksAt = spec.infoSize <= 40 ? 14 + spec.infoSize : 14 + 40;
    for (size_t i = 0; i < spec.masks.size(); ++i)
        if (masksAt + 4 * i + 4 <= tablesAt) StoreLe32(p + masksAt + 4 * i, spec.masks[i]);
    // Stored little-endian, so 0x00RRGGBB lands as blue, green, red, 0.
    for (size_t i = 0; i < spec.palette.size(); ++i) StoreLe32(p + tablesAt + 4 * i, spec.palette[i] & 0xFFFFFF);

    for (int y = 0; y < spec.height; ++y) {
        // The values are top row first; a bottom-up file stores the last row first.
        const int fileRow = spec.topDown ? y : spec.height - 1 - y;
        uint8_t* row = p + dataOffset + rowBytes * static_cast<uint64_t>(fileRow);
        for (int x = 0; x < spec.width; ++x) {
            const uint32_t v = spec.values[static_cast<size_t>(y) * static_cast<size_t>(spec.width) + static_cast<size_t>(x)];
            switch (spec.bitCount) {
                // The leftmost pixel takes the highest bit, and bits are ORed into the zeroed
                // byte.
                case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
                // An even x fills the high nibble and an odd x fills the low one.
                case 4: row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4)); break;
                case 8: row[x] = static_cast<uint8_t>(v); break;
                case 24:
                    // The bytes are written low first (blue, green, red), and alpha is dropped.
                    row[3 * x] = static_cast<uint8_t>(v);
                    row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                    row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
                    break;
                case 32: StoreLe32(row + 4 * x, v); break;
                default: break;
            }
        }
    }
    return out;
}
