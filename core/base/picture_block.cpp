/*
 * Allocates pixel blocks with std::aligned_alloc on 64-byte boundaries and returns them as
 * PixelBlock, whose deleter calls std::free. AllocPictureBlock checks the size and zeroes the
 * whole block through AllocZeroed, while AllocPictureBlockForOverwrite zeroes only what lies past
 * the pixels.
 */
#include "core/base/picture_block.h"

#include <cstring>

PixelBlock AllocZeroed(size_t bytes) {
    // aligned_alloc needs a size that is a multiple of the alignment; a 3x2 picture needs 4*3*3+4
    // = 40 bytes, which rounds up to 64.
    size_t rounded = (bytes + kPictureBlockAlign - 1) / kPictureBlockAlign * kPictureBlockAlign;
    // A request for 0 bytes still gets one 64-byte unit.
    if (rounded == 0) rounded = kPictureBlockAlign;
    void* p = std::aligned_alloc(kPictureBlockAlign, rounded);
    if (!p) return nullptr;
    std::memset(p, 0, rounded);
    return PixelBlock(static_cast<uint8_t*>(p));
}

PixelBlock AllocPictureBlock(int64_t width, int64_t height) {
    if (!PictureSizeValid(width, height)) return nullptr;
    return AllocZeroed(static_cast<size_t>(PictureBlockBytes(width, height)));
}

PixelBlock AllocPictureBlockForOverwrite(int64_t width, int64_t height) {
    if (!PictureSizeValid(width, height)) return nullptr;
    const size_t bytes = static_cast<size_t>(PictureBlockBytes(width, height));
    const size_t rounded = (bytes + kPictureBlockAlign - 1) / kPictureBlockAlign * kPictureBlockAlign;
    void* p = std::aligned_alloc(kPictureBlockAlign, rounded);
    if (!p) return nullptr;
    const size_t pixelBytes = 4 * static_cast<size_t>(width) * static_cast<size_t>(height);
    // For a 3x2 picture the pixels take 24 bytes, and bytes 24..63 are zeroed: the spare row, the
    // four spare bytes and the padding.
    std::memset(static_cast<uint8_t*>(p) + pixelBytes, 0, rounded - pixelBytes);
    return PixelBlock(static_cast<uint8_t*>(p));
}
