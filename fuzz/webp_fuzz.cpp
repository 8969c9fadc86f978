// Decodes arbitrary bytes as a WebP picture through the engine's decoder and dispatch.
#include <cstddef>
#include <cstdint>

#include "layers/pictures/picture_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecodedPicture picture;
    DecodeReport report;
    DecodePicture(std::span<const uint8_t>(data, size), kFormatWebp, "fuzz", DecodeOptions{}, picture, report);
    return 0;
}
