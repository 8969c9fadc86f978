// Fuzzes the A-law and mu-law conversion.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "media/wav_codecs.h"
#include "fuzz/fuzz_support.h"

// Byte 0 picks A-law (bit 2) and 0 to 3 channels (low two bits), and the rest decodes as G.711.
// The output must hold two bytes per sample of whole frames, so 7 bytes on 2 channels give 12.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    if (size < 1) return 0;
    const uint16_t channels = data[0] & 3;
    const bool aLaw = data[0] & 4;
    const std::span<const uint8_t> body(data + 1, size - 1);
    std::vector<uint8_t> out;
    DecodeG711(body, channels, aLaw, out);
    const size_t frames = channels ? body.size() / channels : 0;
    if (out.size() != frames * channels * 2) __builtin_trap();
    return 0;
}
