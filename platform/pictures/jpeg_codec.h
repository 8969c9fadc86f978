// JPEG decoding through libjpeg (6b interface of libjpeg-turbo).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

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

// Encodes BGRA pixels (alpha ignored) as a baseline RGB JPEG of that quality (1..100). False,
// with out empty, when libjpeg fails.
bool JpegEncodeBgra(const uint8_t* bgra, int width, int height, int quality, std::vector<uint8_t>& out);

// A decoder that keeps one libjpeg decompression object for its life (created on first use), for
// pictures decoded one after another on one thread. After a libjpeg error the object is destroyed
// and made again at the next use.
class JpegFrameDecoder {
public:
    JpegFrameDecoder();
    ~JpegFrameDecoder();
    JpegFrameDecoder(const JpegFrameDecoder&) = delete;
    JpegFrameDecoder& operator=(const JpegFrameDecoder&) = delete;

    // As JpegDecodeBgra.
    JpegDecodeStatus DecodeBgra(std::span<const uint8_t> file, const PictureTarget& target);
    // A greyscale JPEG's samples, row after row in its own width, go into the alpha bytes of
    // consecutive pixels of bgra from the first on, never past pixelCount pixels. Other colour
    // spaces change nothing (kOk).
    JpegDecodeStatus DecodeAlpha(std::span<const uint8_t> file, uint8_t* bgra, size_t pixelCount);

private:
    struct State;
    State* state_ = nullptr;
};
