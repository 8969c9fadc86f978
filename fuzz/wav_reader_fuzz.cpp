// Fuzzes the RIFF WAV reader and, for whatever opens, the conversion to 16-bit PCM.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "media/wav_codecs.h"
#include "media/wav_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    WavImage wav;
    if (OpenWavImage(std::span<const uint8_t>(data, size), wav) != kWavOk) return 0;
    if (wav.dataOffset + wav.data.size() > size) __builtin_trap();
    std::vector<uint8_t> pcm;
    WavFormat format;
    // Converted PCM is whole frames (playable PCM passes through as it is, a cut chunk included).
    if (ConvertWavToPcm16(wav, pcm, format) == kWavOk && !IsPlayablePcmFormat(wav.format) &&
        (format.bitsPerSample != 16 || pcm.size() % format.blockAlign != 0)) {
        __builtin_trap();
    }
    return 0;
}
