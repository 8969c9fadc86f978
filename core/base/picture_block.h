// Pixel blocks of 32-bit BGRA pictures. A block holds 4 x width x (height + 1) + 4 bytes: one spare
// row and four spare bytes that scalers and samplers may read. Blocks are zero-filled and 64-byte
// aligned so that row kernels may use aligned vector loads on the block start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

constexpr int64_t kMaxPictureSide = 8192;
constexpr size_t kPictureBlockAlign = 64;

struct AlignedFree {
    void operator()(void* p) const { std::free(p); }
};
using PixelBlock = std::unique_ptr<uint8_t[], AlignedFree>;

// True when both sides lie in 1..8192.
inline bool PictureSizeValid(int64_t width, int64_t height) {
    return width >= 1 && width <= kMaxPictureSide && height >= 1 && height <= kMaxPictureSide;
}

// Bytes of the block for a picture of that size (64-bit maths; the caller checks the size first).
inline uint64_t PictureBlockBytes(int64_t width, int64_t height) {
    return 4ull * static_cast<uint64_t>(width) * (static_cast<uint64_t>(height) + 1) + 4;
}

// A zeroed, aligned block for a picture; null when a side is outside 1..8192 or memory runs out.
PixelBlock AllocPictureBlock(int64_t width, int64_t height);

// A zeroed, 64-byte aligned block of n bytes (n may be 0); null when memory runs out.
PixelBlock AllocZeroed(size_t bytes);

// A block for a picture whose every pixel the caller writes at once (a decoder that fills the whole
// picture): only the spare row and the bytes after it are zeroed, so the pages of the pixels are
// first touched by whoever writes them (several workers at once). Null as AllocPictureBlock.
PixelBlock AllocPictureBlockForOverwrite(int64_t width, int64_t height);
