// JPEG decoding through libjpeg (6b interface of libjpeg-turbo).
#pragma once
#include <cstdint>
#include <span>

#include "platform/pictures/picture_target.h"

enum class JpegDecodeStatus : uint8_t {
    kOk,            // every row was written to the target
    kLibraryError,  // libjpeg gave up on the data (its error exit); no message was printed
    kRefused,       // the target refused the size; nothing was written
};

// Decodes a whole JPEG file in memory straight to BGRA with alpha 0xFF. Greyscale files give
// grey pixels. CMYK and YCCK files are taken as Adobe writes them (inverted samples): red =
// C x K / 255, green = M x K / 255, blue = Y x K / 255, rounded. Data that ends early is finished
// by libjpeg with its usual grey fill and counts as decoded.
JpegDecodeStatus JpegDecodeBgra(std::span<const uint8_t> file, const PictureTarget& target);
