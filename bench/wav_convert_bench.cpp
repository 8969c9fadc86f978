// The one-time conversion of a WAV sound to 16-bit PCM at load, each against a peer measured in the
// same run:
// - 60 s of 24-bit stereo at 44.1 kHz (WAVE_FORMAT_EXTENSIBLE, as editors write it) against memcpy of
//   its data chunk;
// - 60 s of MPEG Layer-3 (44.1 kHz stereo, 128 kbit/s) in a WAV against libmpg123 decoding the same
//   frames on its own;
// - 60 s of GSM 06.10 (8 kHz mono) against libgsm decoding the same blocks on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/core_bench_ratio.h"
#include "media/wav_codecs.h"
#include "media/wav_file.h"
#include "tools/lib/sound_codec_fixtures.h"

namespace {

// Every sound is 60 s long. At 44100 Hz stereo that is 2,646,000 frames of two samples each.
constexpr int kSeconds = 60;
constexpr int kMusicRate = 44100;
constexpr int kVoiceRate = 8000;

// Appends the low bytes of x, lowest first, so the value is stored little-endian. With bytes = 3
// only the low 24 bits are kept, which turns a negative int cast to uint32_t into its 24-bit two's
// complement.
void Put(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Appends exactly four characters with no terminator; every tag passed here is four letters.
void PutTag(std::vector<uint8_t>& v, const char* tag) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(tag[i]));
}

// "RIFF" "WAVE" with a "fmt " chunk of the given body and a "data" chunk.
std::vector<uint8_t> WavFile(const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f;
    PutTag(f, "RIFF");
    // The RIFF size counts everything after its own field: 4 for "WAVE", 8 for each chunk header,
    // plus both bodies. For the 24-bit file that is 4 + 8 + 40 + 8 + 15,876,000 = 15,876,060.
    Put(f, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()), 4);
    PutTag(f, "WAVE");
    PutTag(f, "fmt ");
    Put(f, static_cast<uint32_t>(fmt.size()), 4);
    f.insert(f.end(), fmt.begin(), fmt.end());
    PutTag(f, "data");
    Put(f, static_cast<uint32_t>(data.size()), 4);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

std::vector<uint8_t> FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits,
                             const std::vector<uint8_t>& extra) {
    // Writes the 18-byte base of the format chunk, then the extra bytes. The extra-size field is
    // always written, even for an empty extra. The byte rate is rate × align, for example 44100 ×
    // 6 = 264,600 for 24-bit stereo.
    std::vector<uint8_t> b;
    Put(b, tag, 2);
    Put(b, channels, 2);
    Put(b, rate, 4);
    Put(b, rate * align, 4);
    Put(b, align, 2);
    Put(b, bits, 2);
    Put(b, static_cast<uint32_t>(extra.size()), 2);
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

// For channel 0 this gives a tone in [-0.6, 0.6] whose pitch term drifts between 180 and 260 Hz
// with sin(t). Every other channel gets a steady 331 Hz tone in [-0.5, 0.5]. i is the frame index.
double Sample(int channel, size_t i, int rate) {
    const double t = static_cast<double>(i) / rate;
    return channel == 0 ? 0.6 * std::sin(2 * M_PI * (220 + 40 * std::sin(t)) * t) : 0.5 * std::sin(2 * M_PI * 331 * t);
}

// Samples are interleaved frame by frame, with the channels in order. The 30000 scale puts the
// peaks at 18000 and 15000, inside the int16 range.
std::vector<int16_t> Tone16(size_t frames, int channels, int rate) {
    std::vector<int16_t> s;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) s.push_back(static_cast<int16_t>(std::lround(30000 * Sample(c, i, rate))));
    return s;
}

const std::vector<uint8_t>& Wav24() {
    // Built on the first call and kept for the process, so the generation is never inside a timed
    // loop: both callers fetch it before their loops.
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> data;
        const size_t frames = static_cast<size_t>(kSeconds) * kMusicRate;
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c) Put(data, static_cast<uint32_t>(std::lround(8388000 * Sample(c, i, kMusicRate))), 3);
        // The extension after the base fields is a 2-byte field, a 4-byte field and a 16-byte
        // GUID, 22 bytes in all, which makes the format body 40 bytes.
        std::vector<uint8_t> extra;
        Put(extra, 24, 2);
        Put(extra, 3, 4);
        const uint8_t guid[16] = {1, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        extra.insert(extra.end(), guid, guid + 16);
        return WavFile(FmtBody(kWaveFormatExtensible, 2, kMusicRate, 6, 24, extra), data);
    }();
    return file;
}

const std::vector<uint8_t>& Mp3Stream() {
    // Encoded once and shared, so the converter and the library-alone peer decode the same frames.
    // The one-time encode falls in whichever benchmark calls this first.
    static const std::vector<uint8_t> mp3 =
        EncodeMp3(Tone16(static_cast<size_t>(kSeconds) * kMusicRate, 2, kMusicRate), 2, kMusicRate, 128);
    return mp3;
}

const std::vector<uint8_t>& Mp3Wav() {
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> extra;
        Put(extra, 1, 2);
        Put(extra, 2, 4);
        Put(extra, 418, 2);
        Put(extra, 1, 2);
        Put(extra, 1393, 2);
        return WavFile(FmtBody(kWaveFormatMpegLayer3, 2, kMusicRate, 1, 0, extra), Mp3Stream());
    }();
    return file;
}

const std::vector<uint8_t>& GsmBlocks() {
    // Shared in the same way, so BM_ConvertGsmWav60s and BM_LibgsmDecodeAlone decode the same
    // blocks.
    static const std::vector<uint8_t> gsm = EncodeGsmWav49(Tone16(static_cast<size_t>(kSeconds) * kVoiceRate, 1, kVoiceRate));
    return gsm;
}

const std::vector<uint8_t>& GsmWav() {
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> extra;
        Put(extra, 320, 2);
        return WavFile(FmtBody(kWaveFormatGsm610, 1, kVoiceRate, 65, 0, extra), GsmBlocks());
    }();
    return file;
}

// What the channel does at load: open the image and convert its data.
void Convert(benchmark::State& state, const std::vector<uint8_t>& file) {
    // pcm lives outside the loop so that its size after the last pass can be reported. The image
    // and the output format are made fresh each pass, so every pass opens the file again.
    std::vector<uint8_t> pcm;
    for (auto _ : state) {
        WavImage wav;
        WavFormat out;
        if (OpenWavImage(file, wav) != kWavOk || ConvertWavToPcm16(wav, pcm, out) != kWavOk) {
            // After SkipWithError the loop must be left, hence the return; no pcm_bytes counter is
            // set in that case.
            state.SkipWithError("conversion failed");
            return;
        }
        // Keeps the conversion from being treated as dead work.
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["pcm_bytes"] = static_cast<double>(pcm.size());
}

void BM_Convert24BitStereo60s(benchmark::State& state) { Convert(state, Wav24()); }

void BM_MemcpyOfTheSameData(benchmark::State& state) {
    const std::vector<uint8_t>& file = Wav24();
    // out is sized once, outside the timed loop. The whole file, headers included, is copied on
    // each pass, and ClobberMemory makes the copy count as written.
    std::vector<uint8_t> out(file.size());
    for (auto _ : state) {
        std::memcpy(out.data(), file.data(), file.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_ConvertMp3Wav60s(benchmark::State& state) { Convert(state, Mp3Wav()); }

void BM_Mpg123DecodeAlone(benchmark::State& state) {
    for (auto _ : state) {
        // The result vector is built anew on each pass, so its allocation is part of the timed
        // work.
        std::vector<int16_t> pcm = ReferenceDecodeMpeg(Mp3Stream(), 2, kMusicRate);
        benchmark::DoNotOptimize(pcm.data());
    }
}

void BM_ConvertGsmWav60s(benchmark::State& state) { Convert(state, GsmWav()); }

void BM_LibgsmDecodeAlone(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<int16_t> pcm = ReferenceDecodeGsmWav49(GsmBlocks());
        benchmark::DoNotOptimize(pcm.data());
    }
}

}  // namespace

// Each conversion is registered next to its peer, and main's ratios look these names up.
BENCHMARK(BM_Convert24BitStereo60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfTheSameData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertMp3Wav60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123DecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertGsmWav60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibgsmDecodeAlone)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Consumes the benchmark flags from argc/argv before any run.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed only after every benchmark has run, so both named results are available.
    reporter.PrintRatio("24-bit stereo 60 s convert / memcpy", "BM_Convert24BitStereo60s", "BM_MemcpyOfTheSameData");
    reporter.PrintRatio("MP3 60 s convert / libmpg123 alone", "BM_ConvertMp3Wav60s", "BM_Mpg123DecodeAlone");
    reporter.PrintRatio("GSM 60 s convert / libgsm alone", "BM_ConvertGsmWav60s", "BM_LibgsmDecodeAlone");
    benchmark::Shutdown();
    return 0;
}
