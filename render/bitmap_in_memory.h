// An in-memory BMP file of one colour, which the renderer turns into plain textures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

constexpr size_t kBitmapHeaderBytes = 54;

// "BM", file size, 0, pixel offset 54, a 40-byte header (width, height positive: rows bottom-up,
// 1 plane, 32 bits per pixel, no compression, the rest 0), then width x height pixels equal to fill.
// *size receives the byte count. Null (size 0) for a negative side, a size beyond 32 bits, or when
// memory runs out.
std::unique_ptr<uint8_t[]> CreateBitmapInMemory(int32_t width, int32_t height, uint32_t fill, size_t* size);
