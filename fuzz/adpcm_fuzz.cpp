// Fuzzes the IMA and Microsoft ADPCM decoders: the layout from a format built of the input's first
// bytes, and the decoders themselves on layouts taken straight from the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/byte_reader.h"
#include "media/wav_codecs.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    ByteReader r(data, size);
    uint8_t kind = 0, channels = 0, extraBytes = 0;
    uint16_t blockAlign = 0, samplesPerBlock = 0;
    if (!r.u8(kind) || !r.u8(channels) || !r.u16(blockAlign) || !r.u16(samplesPerBlock) || !r.u8(extraBytes)) return 0;
    std::span<const uint8_t> extra;
    if (!r.span(extraBytes, extra)) return 0;
    std::span<const uint8_t> body;
    r.span(r.remaining(), body);

    WavFormat f;
    f.formatTag = (kind & 1) ? kWaveFormatMsAdpcm : kWaveFormatImaAdpcm;
    f.channels = channels;
    f.samplesPerSec = 22050;
    f.blockAlign = blockAlign;
    f.bitsPerSample = (kind & 2) ? 3 : 4;
    f.extra = extra;
    WavImage wav;
    wav.format = f;
    wav.data = body;
    std::vector<uint8_t> pcm;
    WavFormat out;
    ConvertWavToPcm16(wav, pcm, out);

    // The decoders must also hold on their own against any layout.
    std::vector<uint8_t> direct;
    if (kind & 1) {
        MsAdpcmLayout ms;
        ms.channels = channels;
        ms.blockAlign = blockAlign;
        ms.samplesPerBlock = samplesPerBlock;
        for (size_t i = 0; i + 4 <= extra.size(); i += 4) {
            ms.coefs.push_back({static_cast<int16_t>(extra[i] | extra[i + 1] << 8),
                                static_cast<int16_t>(extra[i + 2] | extra[i + 3] << 8)});
        }
        DecodeMsAdpcm(body, ms, direct);
    } else {
        ImaAdpcmLayout ima;
        ima.channels = channels;
        ima.blockAlign = blockAlign;
        ima.samplesPerBlock = samplesPerBlock;
        DecodeImaAdpcm(body, ima, direct);
    }
    return 0;
}
