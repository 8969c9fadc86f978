/*
 * Builds a one-colour 32-bit BMP in a single heap block: the 14-byte file header and the 40-byte
 * info header are written little-endian byte by byte, followed by width × height copies of fill.
 * The total is checked against 32 bits before allocating, and a failed allocation gives null
 * instead of throwing.
 */
#include "render/bitmap_in_memory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Writes little-endian whatever the host's byte order and advances p past the bytes written.
void Put16(uint8_t*& p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p += 2;
}
void Put32(uint8_t*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    p += 4;
}

}  // namespace

std::unique_ptr<uint8_t[]> CreateBitmapInMemory(int32_t width, int32_t height, uint32_t fill, size_t* size) {
    if (size) *size = 0;
    if (width < 0 || height < 0) return nullptr;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t bytes = kBitmapHeaderBytes + pixels * 4;
    // The header stores the size in 32 bits.
    if (bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
    std::unique_ptr<uint8_t[]> bmp(new (std::nothrow) uint8_t[bytes]);
    if (!bmp) return nullptr;
    uint8_t* p = bmp.get();
    *p++ = 'B';
    *p++ = 'M';
    Put32(p, static_cast<uint32_t>(bytes));
    Put32(p, 0);
    Put32(p, kBitmapHeaderBytes);
    Put32(p, 40);
    Put32(p, static_cast<uint32_t>(width));
    Put32(p, static_cast<uint32_t>(height));
    Put16(p, 1);
    Put16(p, 32);
    for (int i = 0; i < 6; ++i) Put32(p, 0);
    if (fill == 0) {
        std::memset(p, 0, pixels * 4);
    } else {
        uint8_t px[4];
        uint8_t* q = px;
        Put32(q, fill);
        for (uint64_t i = 0; i < pixels; ++i) std::memcpy(p + i * 4, px, 4);
    }
    if (size) *size = static_cast<size_t>(bytes);
    return bmp;
}
