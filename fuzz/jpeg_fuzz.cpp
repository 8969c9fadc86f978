// Decodes arbitrary bytes as a JPEG picture through the engine's decoder and dispatch.
#include <cstddef>
#include <cstdint>

#include "layers/pictures/picture_decoders.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    DecodedPicture picture;
    DecodeReport report;
    DecodePicture(std::span<const uint8_t>(data, size), kFormatJpg, "fuzz", DecodeOptions{}, picture, report);
    return 0;
}
