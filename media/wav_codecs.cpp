/*
 * Converts WAV sample data of many encodings into interleaved signed 16-bit little-endian PCM with
 * the same channels and rate. ConvertWavToPcm16 is the entry: ordinary PCM that IsWidePcmFormat
 * does not flag is copied as it is, and any other format goes through PlanConversion, which picks
 * a decoder and its parameters from the format tag. The output size is bounded by
 * ConvertedBytesBound and reserved before RunConversion dispatches to one decoder, which appends
 * samples through PutSample or ConvertSamples. The ADPCM decoders restart their per-channel state
 * from each block's header, so no state is carried between blocks or between calls.
 */
#include "media/wav_codecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/base/byte_reader.h"
#include "platform/codecs/gsm610.h"
#include "platform/codecs/mpeg_audio.h"

namespace {

// Indexed by ImaState::index, which Decode and the block header keep within 0..kImaMaxIndex, so
// every entry is reachable and none beyond.
constexpr int16_t kImaStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the nibble's low three bits: magnitudes 0-3 step the index down by one, and 4-7 step
// it up by 2, 4, 6 or 8.
constexpr int kImaIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kImaMaxIndex = 88;
constexpr uint32_t kImaHeaderBytes = 4;  // per channel: sample, step index, reserved

// Indexed by the whole nibble, 0..15; after each nibble the delta is multiplied by the entry and
// divided by 256.
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
constexpr uint32_t kMsHeaderBytes = 7;  // per channel: predictor, delta, sample 1, sample 2
constexpr int64_t kMsMinDelta = 16;
// INT32_MAX / 768 is 2796202, and 768 is the largest adaptation entry.
constexpr int64_t kMsMaxDelta = std::numeric_limits<int32_t>::max() / 768;  // keeps delta x 768 in range
constexpr size_t kMsMaxCoefs = 256;  // the predictor index is one byte

// Writes the low 16 bits of v, low byte first, so callers pass values already within int16 range.
void PutSample(std::vector<uint8_t>& out, int v) {
    const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
}

int16_t ClampS16(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

struct ImaState {
    int sample = 0;
    int index = 0;

    // Example: with index 0 (step 7) and nibble 7, diff = 0 + 7 + 3 + 1 = 11, the sample rises by
    // 11, and the index moves up 8 to 8.
    int Decode(uint8_t nibble) {
        const int step = kImaStepTable[index];
        int diff = step >> 3;
        if (nibble & 4) diff += step;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 1) diff += step >> 2;
        sample = ClampS16(nibble & 8 ? sample - diff : sample + diff);
        index = std::clamp(index + kImaIndexAdjust[nibble & 7], 0, kImaMaxIndex);
        return sample;
    }
};

struct MsState {
    int coef1 = 0;
    int coef2 = 0;
    int64_t delta = 0;
    int sample1 = 0;
    int sample2 = 0;

    int Decode(uint8_t nibble) {
        // The coefficients are fixed point with 8 fractional bits, hence the shift by 8 after the
        // two products.
        const int64_t predictor = (static_cast<int64_t>(sample1) * coef1 + static_cast<int64_t>(sample2) * coef2) >> 8;
        const int64_t signedNibble = nibble >= 8 ? nibble - 16 : nibble;
        const int v = ClampS16(predictor + signedNibble * delta);
        sample2 = sample1;
        sample1 = v;
        // Example: nibble 0 (entry 230) with delta 256 gives 230 * 256 >> 8 = 230; the result
        // never drops below 16.
        delta = std::clamp<int64_t>((kMsAdaptation[nibble] * delta) >> 8, kMsMinDelta, kMsMaxDelta);
        return v;
    }
};

// Frames a block can hold: the header frames and those of its whole nibble groups. Mono IMA holds two
// frames a byte; stereo IMA 8 frames per 8 bytes (4 of each channel in turn); MS ADPCM one nibble per
// sample.
uint32_t ImaFramesFit(uint32_t channels, uint32_t blockAlign) {
    // Callers first check that blockAlign covers the headers, because body is unsigned. Example:
    // mono with blockAlign 256 gives body 252 and 1 + 504 = 505 frames; stereo with 512 gives body
    // 504 and again 505.
    const uint32_t body = blockAlign - kImaHeaderBytes * channels;
    return 1 + (channels == 1 ? body * 2 : body / 8 * 8);
}
uint32_t MsFramesFit(uint32_t channels, uint32_t blockAlign) {
    // Example: mono with blockAlign 256 gives 2 + 249 * 2 = 500; stereo with 512 gives 2 + 498 * 2
    // / 2 = 500.
    return 2 + (blockAlign - kMsHeaderBytes * channels) * 2 / channels;
}

// WAVE_FORMAT_EXTENSIBLE extra bytes: valid bits (2), channel mask (4), then the sub-format GUID, whose
// first two bytes are the format tag and whose other 14 are the same for every standard sub-format.
constexpr size_t kExtensibleGuidAt = 6;
constexpr size_t kExtensibleExtraBytes = 22;
constexpr uint8_t kStandardGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Sample rates an MPEG audio stream can have (MPEG-1, MPEG-2 and MPEG-2.5).
constexpr uint32_t kMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Bytes of the block at `at`: a whole block, or what is left of the data.
size_t BlockBytes(std::span<const uint8_t> data, size_t at, uint16_t blockAlign) {
    // at must be below data.size(); the callers' loops guarantee this.
    return std::min<size_t>(blockAlign, data.size() - at);
}

}  // namespace

int16_t MuLawToLinear(uint8_t code) {
    // The code is stored inverted. Example: 0xFF gives u = 0 and magnitude (0x84 << 0) - 0x84 = 0;
    // 0x00 gives exponent 7, mantissa 15, (252 << 7) - 132 = 32124, with the sign bit set, so
    // -32124.
    const uint8_t u = static_cast<uint8_t>(~code);
    const int exponent = (u >> 4) & 7;
    const int mantissa = u & 0x0F;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return static_cast<int16_t>(u & 0x80 ? -magnitude : magnitude);
}

int16_t ALawToLinear(uint8_t code) {
    // Example: 0xD5 XOR 0x55 is 0x80, which is segment 0 with magnitude 8; the set top bit means
    // positive here, so +8.
    const uint8_t a = code ^ 0x55;
    const int segment = (a >> 4) & 7;
    int magnitude = (a & 0x0F) << 4;
    if (segment == 0) {
        magnitude += 8;
    } else {
        magnitude = (magnitude + 0x108) << (segment - 1);
    }
    return static_cast<int16_t>(a & 0x80 ? magnitude : -magnitude);
}

void DecodeG711(std::span<const uint8_t> data, uint16_t channels, bool aLaw, std::vector<uint8_t>& out) {
    if (channels == 0) return;
    // Example: 7 bytes in stereo leave n = 6, so 3 frames become 12 output bytes.
    const size_t n = data.size() - data.size() % channels;
    out.reserve(out.size() + 2 * n);
    for (size_t i = 0; i < n; ++i) PutSample(out, aLaw ? ALawToLinear(data[i]) : MuLawToLinear(data[i]));
}

bool ImaAdpcmLayoutOf(const WavFormat& f, ImaAdpcmLayout& out) {
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 4) return false;
    if (f.blockAlign < kImaHeaderBytes * f.channels) return false;
    const uint32_t fit = ImaFramesFit(f.channels, f.blockAlign);
    uint16_t declared = 0;
    // The first two extra bytes, little-endian, give the declared frames per block.
    if (f.extra.size() >= 2) declared = static_cast<uint16_t>(f.extra[0] | f.extra[1] << 8);
    out.channels = f.channels;
    out.blockAlign = f.blockAlign;
    // A declared count is used only when it is smaller than what fits. Example: declared 1017 with
    // fit 505 gives 505; declared 0 gives 505.
    out.samplesPerBlock = declared > 0 && declared < fit ? declared : fit;
    return true;
}

bool MsAdpcmLayoutOf(const WavFormat& f, MsAdpcmLayout& out) {
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 4) return false;
    if (f.blockAlign < kMsHeaderBytes * f.channels) return false;
    ByteReader r(f.extra);
    uint16_t declared = 0, count = 0;
    // The extra bytes hold the frames per block, the coefficient count, and then count pairs of
    // int16; a short pair list fails the whole layout.
    if (!r.u16(declared) || !r.u16(count) || count == 0 || count > kMsMaxCoefs) return false;
    std::vector<MsAdpcmCoef> coefs(count);
    for (MsAdpcmCoef& c : coefs) {
        if (!r.i16(c.coef1) || !r.i16(c.coef2)) return false;
    }
    const uint32_t fit = MsFramesFit(f.channels, f.blockAlign);
    out.channels = f.channels;
    out.blockAlign = f.blockAlign;
    out.samplesPerBlock = declared > 0 && declared < fit ? declared : fit;
    out.coefs = std::move(coefs);
    return true;
}

void DecodeImaAdpcm(std::span<const uint8_t> data, const ImaAdpcmLayout& layout, std::vector<uint8_t>& out) {
    const uint32_t ch = layout.channels;
    // Checked again so that a layout built by hand cannot underflow ImaFramesFit or divide by a
    // zero block size.
    if ((ch != 1 && ch != 2) || layout.blockAlign < kImaHeaderBytes * ch || layout.samplesPerBlock == 0) return;
    const uint32_t perBlock = std::min(layout.samplesPerBlock, ImaFramesFit(ch, layout.blockAlign));
    // Rounded up because a short final block still yields frames.
    const size_t blocks = (data.size() + layout.blockAlign - 1) / layout.blockAlign;
    out.reserve(out.size() + blocks * perBlock * ch * 2);
    // Holds one group of 8 frames, interleaved; only the stereo path uses it.
    std::vector<int> frame(8 * ch);
    for (size_t at = 0; at < data.size(); at += layout.blockAlign) {
        const size_t size = BlockBytes(data, at, layout.blockAlign);
        // A tail shorter than the headers yields nothing and ends decoding.
        if (size < kImaHeaderBytes * ch) break;
        const uint8_t* b = data.data() + at;
        ImaState state[2];
        for (uint32_t c = 0; c < ch; ++c) {
            const uint8_t* h = b + kImaHeaderBytes * c;
            // The header's sample is emitted as the block's first frame, and its index byte is
            // clamped to the table.
            state[c].sample = static_cast<int16_t>(h[0] | h[1] << 8);
            state[c].index = std::min<int>(h[2], kImaMaxIndex);
            PutSample(out, state[c].sample);
        }
        uint32_t frames = 1;
        size_t pos = kImaHeaderBytes * ch;
        if (ch == 1) {
            // Low nibble first; the break between nibbles stops at an odd perBlock without
            // decoding the high nibble.
            for (; pos < size && frames < perBlock; ++pos) {
                PutSample(out, state[0].Decode(b[pos] & 0x0F));
                if (++frames == perBlock) break;
                PutSample(out, state[0].Decode(b[pos] >> 4));
                ++frames;
            }
        } else {
            // Each group: 4 bytes (8 frames) of the left channel, then 4 of the right.
            for (; pos + 8 <= size && frames < perBlock; pos += 8) {
                for (uint32_t c = 0; c < 2; ++c) {
                    for (uint32_t i = 0; i < 4; ++i) {
                        const uint8_t byte = b[pos + 4 * c + i];
                        // Byte i of channel c holds frames 2i (low nibble) and 2i + 1 (high
                        // nibble); slot frame * 2 + c interleaves left and right.
                        frame[2 * (2 * i) + c] = state[c].Decode(byte & 0x0F);
                        frame[2 * (2 * i + 1) + c] = state[c].Decode(byte >> 4);
                    }
                }
                // Trims the last group so a block never yields more than perBlock frames.
                const uint32_t take = std::min<uint32_t>(8, perBlock - frames);
                for (uint32_t i = 0; i < take * 2; ++i) PutSample(out, frame[i]);
                frames += take;
            }
        }
    }
}

void DecodeMsAdpcm(std::span<const uint8_t> data, const MsAdpcmLayout& layout, std::vector<uint8_t>& out) {
    const uint32_t ch = layout.channels;
    if ((ch != 1 && ch != 2) || layout.blockAlign < kMsHeaderBytes * ch || layout.samplesPerBlock == 0 ||
        layout.coefs.empty()) {
        return;
    }
    const uint32_t perBlock = std::min(layout.samplesPerBlock, MsFramesFit(ch, layout.blockAlign));
    const size_t blocks = (data.size() + layout.blockAlign - 1) / layout.blockAlign;
    out.reserve(out.size() + blocks * perBlock * ch * 2);
    for (size_t at = 0; at < data.size(); at += layout.blockAlign) {
        const size_t size = BlockBytes(data, at, layout.blockAlign);
        if (size < kMsHeaderBytes * ch) break;
        ByteReader r(data.data() + at, size);
        MsState state[2];
        for (uint32_t c = 0; c < ch; ++c) {
            uint8_t predictor = 0;
            r.u8(predictor);
            // A bad predictor stops the whole decode; blocks already appended stay in out.
            if (predictor >= layout.coefs.size()) return;
            state[c].coef1 = layout.coefs[predictor].coef1;
            state[c].coef2 = layout.coefs[predictor].coef2;
        }
        // Header fields are grouped by kind across channels: all deltas, then all first samples,
        // then all second samples.
        auto next16 = [&r] {
            int16_t v = 0;
            r.i16(v);  // present: the block holds its whole header
            return v;
        };
        for (uint32_t c = 0; c < ch; ++c) state[c].delta = next16();
        for (uint32_t c = 0; c < ch; ++c) state[c].sample1 = next16();
        for (uint32_t c = 0; c < ch; ++c) state[c].sample2 = next16();
        // The older sample comes first.
        for (uint32_t c = 0; c < ch; ++c) PutSample(out, state[c].sample2);
        uint32_t frames = 1;
        // With perBlock 1 only the older header sample is emitted.
        if (frames < perBlock) {
            for (uint32_t c = 0; c < ch; ++c) PutSample(out, state[c].sample1);
            ++frames;
        }
        // Nibbles high first; in stereo the high nibble is the left channel.
        uint32_t nibbleIndex = 0;
        uint8_t byte = 0;
        while (frames < perBlock) {
            if (ch == 1) {
                // A new byte is read every other nibble; running out of bytes ends this block
                // early.
                if (nibbleIndex % 2 == 0 && !r.u8(byte)) break;
                PutSample(out, state[0].Decode(nibbleIndex % 2 == 0 ? byte >> 4 : byte & 0x0F));
                ++nibbleIndex;
            } else {
                // Each stereo byte is one frame: the high nibble goes to the left channel, the low
                // nibble to the right.
                if (!r.u8(byte)) break;
                PutSample(out, state[0].Decode(byte >> 4));
                PutSample(out, state[1].Decode(byte & 0x0F));
            }
            ++frames;
        }
    }
}

// Adding half the dropped range rounds halves upward. Example: 24-bit 128 gives (128 + 128) >> 8 =
// 1, and 0x7FFFFF gives 32768, which clips to 32767.
int16_t Signed24To16(int32_t v) { return ClampS16((int64_t{v} + 0x80) >> 8); }
int16_t Signed32To16(int32_t v) { return ClampS16((int64_t{v} + 0x8000) >> 16); }

int16_t FloatTo16(double v) {
    if (std::isnan(v)) return 0;
    // Example: 1.0 scales to 32768 and clips to 32767; -1.0 gives -32768.
    const double scaled = std::clamp(v * 32768.0, -32768.0, 32767.0);
    return static_cast<int16_t>(std::floor(scaled + 0.5));
}

namespace {

float LoadFloat32(const uint8_t* p) {
    const uint32_t bits = LoadLe32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double LoadFloat64(const uint8_t* p) {
    // The low word comes first, since the data is little-endian.
    const uint64_t bits = LoadLe32(p) | uint64_t{LoadLe32(p + 4)} << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// One loop per sample kind, writing into output already sized, so that the compiler sees a plain
// loop with no choice inside.
template <size_t kBytes, typename ToSample>
void ConvertSamples(const uint8_t* src, size_t samples, uint8_t* dst, ToSample toSample) {
    // Reads kBytes per sample and writes 2 per sample; the caller has already sized dst for
    // samples * 2.
    for (size_t i = 0; i < samples; ++i, src += kBytes, dst += 2) {
        const auto u = static_cast<uint16_t>(toSample(src));
        dst[0] = static_cast<uint8_t>(u);
        dst[1] = static_cast<uint8_t>(u >> 8);
    }
}

}  // namespace

void DecodeLinear(std::span<const uint8_t> data, LinearSampleKind kind, uint16_t channels, std::vector<uint8_t>& out) {
    // Ordered as the LinearSampleKind enumerators, since the kind's value indexes this table.
    static constexpr size_t kBytes[] = {1, 2, 3, 4, 4, 8};
    const size_t bytes = kBytes[static_cast<size_t>(kind)];
    if (channels == 0) return;
    const size_t frameBytes = bytes * channels;
    // Example: 10 bytes of 16-bit stereo make 2 whole frames, so 4 samples and 8 output bytes.
    const size_t samples = data.size() / frameBytes * channels;
    const size_t at = out.size();
    // Sized once, then the converters write through a raw pointer instead of pushing back.
    out.resize(at + 2 * samples);
    const uint8_t* src = data.data();
    uint8_t* dst = out.data() + at;
    switch (kind) {
        case LinearSampleKind::kUnsigned8:
            // Example: 0 gives -32768, 128 gives 0, and 255 gives 32512.
            ConvertSamples<1>(src, samples, dst, [](const uint8_t* p) { return (p[0] - 128) * 256; });
            break;
        case LinearSampleKind::kSigned16:
            ConvertSamples<2>(src, samples, dst, [](const uint8_t* p) { return p[0] | p[1] << 8; });
            break;
        case LinearSampleKind::kSigned24:
            // The top byte goes in signed, so the shift sign-extends the 24-bit value.
            ConvertSamples<3>(src, samples, dst, [](const uint8_t* p) {
                return Signed24To16(static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                                         static_cast<uint32_t>(p[2]) << 24) >> 8);
            });
            break;
        case LinearSampleKind::kSigned32:
            ConvertSamples<4>(src, samples, dst, [](const uint8_t* p) { return Signed32To16(static_cast<int32_t>(LoadLe32(p))); });
            break;
        case LinearSampleKind::kFloat32:
            ConvertSamples<4>(src, samples, dst, [](const uint8_t* p) { return FloatTo16(LoadFloat32(p)); });
            break;
        case LinearSampleKind::kFloat64:
            ConvertSamples<8>(src, samples, dst, [](const uint8_t* p) { return FloatTo16(LoadFloat64(p)); });
            break;
    }
}

uint16_t ExtensibleSubFormat(const WavFormat& f) {
    // 22 bytes hold the 6 bytes before the GUID and the 16-byte GUID itself.
    if (f.formatTag != kWaveFormatExtensible || f.extra.size() < kExtensibleExtraBytes) return 0;
    const uint8_t* guid = f.extra.data() + kExtensibleGuidAt;
    // Only the GUID's last 14 bytes are compared; its first two carry the tag read below.
    if (std::memcmp(guid + 2, kStandardGuidTail, sizeof kStandardGuidTail) != 0) return 0;
    const uint16_t tag = static_cast<uint16_t>(guid[0] | guid[1] << 8);
    // Other tags inside the standard GUID are refused by returning 0, which LinearKindOf then
    // rejects.
    return tag == kWaveFormatPcm || tag == kWaveFormatFloat ? tag : 0;
}

namespace {

enum class Converter : uint8_t { kALaw, kMuLaw, kImaAdpcm, kMsAdpcm, kLinear, kGsm, kMpeg };

struct ConversionPlan {
    Converter converter = Converter::kLinear;
    LinearSampleKind linear = LinearSampleKind::kSigned16;
    ImaAdpcmLayout ima;
    MsAdpcmLayout ms;
};

// The kind of uncompressed samples of a sub-format (PCM or float) and container width; false when
// none fits or the block alignment is not that of whole samples.
bool LinearKindOf(uint16_t tag, const WavFormat& f, LinearSampleKind& kind) {
    // Example: 24-bit stereo needs blockAlign 6; padded containers and fractional byte widths are
    // refused.
    if (f.channels == 0 || f.blockAlign != f.channels * (f.bitsPerSample / 8) || f.bitsPerSample % 8 != 0) return false;
    if (tag == kWaveFormatPcm) {
        switch (f.bitsPerSample) {
            case 8: kind = LinearSampleKind::kUnsigned8; return true;
            case 16: kind = LinearSampleKind::kSigned16; return true;
            case 24: kind = LinearSampleKind::kSigned24; return true;
            case 32: kind = LinearSampleKind::kSigned32; return true;
        }
    } else if (tag == kWaveFormatFloat) {
        switch (f.bitsPerSample) {
            case 32: kind = LinearSampleKind::kFloat32; return true;
            case 64: kind = LinearSampleKind::kFloat64; return true;
        }
    }
    return false;
}

// GSM 06.10 as WAV holds it: mono, 65-byte blocks of 320 samples.
bool IsGsmWavFormat(const WavFormat& f) {
    if (f.channels != 1 || f.blockAlign != kGsmWavBlockBytes) return false;
    // Extra bytes shorter than two are accepted without a declared count.
    return f.extra.size() < 2 || (f.extra[0] | f.extra[1] << 8) == kGsmWavBlockSamples;
}

bool IsMpegRate(uint32_t rate) { return std::find(std::begin(kMpegRates), std::end(kMpegRates), rate) != std::end(kMpegRates); }

// Which converter takes the format, with its parameters; false when none does.
bool PlanConversion(const WavFormat& f, ConversionPlan& plan) {
    switch (f.formatTag) {
        case kWaveFormatALaw:
        case kWaveFormatMuLaw:
            plan.converter = f.formatTag == kWaveFormatALaw ? Converter::kALaw : Converter::kMuLaw;
            // One byte per sample means a block is exactly one byte per channel.
            return f.bitsPerSample == 8 && f.channels != 0 && f.blockAlign == f.channels;
        case kWaveFormatImaAdpcm:
            plan.converter = Converter::kImaAdpcm;
            return ImaAdpcmLayoutOf(f, plan.ima);
        case kWaveFormatMsAdpcm:
            plan.converter = Converter::kMsAdpcm;
            return MsAdpcmLayoutOf(f, plan.ms);
        case kWaveFormatPcm:
        case kWaveFormatFloat:
            plan.converter = Converter::kLinear;
            return LinearKindOf(f.formatTag, f, plan.linear);
        case kWaveFormatExtensible:
            plan.converter = Converter::kLinear;
            return LinearKindOf(ExtensibleSubFormat(f), f, plan.linear);
        case kWaveFormatGsm610:
            plan.converter = Converter::kGsm;
            return IsGsmWavFormat(f);
        case kWaveFormatMpegLayer3:
            plan.converter = Converter::kMpeg;
            return IsMpegRate(f.samplesPerSec);
        default:
            return false;
    }
}

int DecodeGsm(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
    // Only whole blocks are decoded; the output is sized before GsmWavDecode writes into it.
    const size_t blocks = data.size() / kGsmWavBlockBytes;
    const size_t at = out.size();
    out.resize(at + blocks * kGsmWavBlockSamples * 2);
    if (!GsmWavDecode(data, std::span<uint8_t>(out).subspan(at))) {
        // Shrinks back to the size before the call so no partly written samples remain on failure.
        out.resize(at);
        return kWavErrNoPcmFormat;
    }
    return kWavOk;
}

int DecodeMpeg(std::span<const uint8_t> data, const WavFormat& f, std::vector<uint8_t>& out) {
    // The converted-size limit is passed down, so an overly long stream is reported as kTooLong
    // instead of being decoded past the limit.
    switch (MpegAudioDecode(data, f.channels, static_cast<long>(f.samplesPerSec), kMaxConvertedPcmBytes, out)) {
        case MpegAudioStatus::kOk: return kWavOk;
        case MpegAudioStatus::kTooLong: return kWavErrNoMemory;
        case MpegAudioStatus::kNoDecoder: break;
    }
    return kWavErrNoPcmFormat;
}

// The most bytes the conversion can give, from the format and the size of the data alone; 0 when
// only the decoder can tell (MPEG audio, whose decoder checks the limit itself).
uint64_t ConvertedBytesBound(const WavImage& wav, const ConversionPlan& plan) {
    const WavFormat& f = wav.format;
    const uint64_t size = wav.data.size();
    const uint64_t channels = f.channels;
    switch (plan.converter) {
        case Converter::kALaw:
        // Example: 7 bytes in stereo give 6 * 2 = 12, the same count DecodeG711 writes.
        case Converter::kMuLaw: return channels == 0 ? 0 : size / channels * channels * 2;
        case Converter::kImaAdpcm: {
            const uint64_t perBlock = std::min(plan.ima.samplesPerBlock, ImaFramesFit(channels, f.blockAlign));
            // Example: 1000 bytes in 256-byte mono blocks give 4 blocks * 505 * 1 * 2 = 4040
            // bytes; the rounding up matches the decoder's short final block.
            return (size + f.blockAlign - 1) / f.blockAlign * perBlock * channels * 2;
        }
        case Converter::kMsAdpcm: {
            const uint64_t perBlock = std::min(plan.ms.samplesPerBlock, MsFramesFit(channels, f.blockAlign));
            return (size + f.blockAlign - 1) / f.blockAlign * perBlock * channels * 2;
        }
        // Rounded down, because DecodeLinear drops partial frames.
        case Converter::kLinear: return f.blockAlign == 0 ? 0 : size / f.blockAlign * channels * 2;
        case Converter::kGsm: return size / kGsmWavBlockBytes * kGsmWavBlockSamples * 2;
        case Converter::kMpeg: return 0;
    }
    return 0;
}

int RunConversion(const WavImage& wav, const ConversionPlan& plan, std::vector<uint8_t>& pcm) {
    const WavFormat& f = wav.format;
    switch (plan.converter) {
        case Converter::kALaw: DecodeG711(wav.data, f.channels, true, pcm); return kWavOk;
        case Converter::kMuLaw: DecodeG711(wav.data, f.channels, false, pcm); return kWavOk;
        case Converter::kImaAdpcm: DecodeImaAdpcm(wav.data, plan.ima, pcm); return kWavOk;
        case Converter::kMsAdpcm: DecodeMsAdpcm(wav.data, plan.ms, pcm); return kWavOk;
        case Converter::kLinear: DecodeLinear(wav.data, plan.linear, f.channels, pcm); return kWavOk;
        case Converter::kGsm: return DecodeGsm(wav.data, pcm);
        case Converter::kMpeg: return DecodeMpeg(wav.data, f, pcm);
    }
    return kWavErrNoPcmFormat;
}

}  // namespace

int ConvertWavToPcm16(const WavImage& wav, std::vector<uint8_t>& pcm, WavFormat& pcmFormat) {
    // Both outputs are reset first, so every failure leaves an empty buffer and a zeroed format.
    pcm.clear();
    pcmFormat = {};
    const WavFormat& f = wav.format;
    // This path keeps the source format unchanged, including its bit depth.
    if (f.formatTag == kWaveFormatPcm && !IsWidePcmFormat(f)) {
        if (!IsPlayablePcmFormat(f)) return kWavErrBadFormat;
        try {
            pcm.assign(wav.data.begin(), wav.data.end());
        } catch (const std::bad_alloc&) {
            return kWavErrNoMemory;
        }
        pcmFormat = f;
        return kWavOk;
    }
    ConversionPlan plan;
    if (!PlanConversion(f, plan)) return kWavErrNoPcmFormat;
    // Checked after planning, so an unknown codec reports kWavErrNoPcmFormat even when its
    // channels or rate are also unplayable.
    if ((f.channels != 1 && f.channels != 2) || f.samplesPerSec < kWavMinRate || f.samplesPerSec > kWavMaxRate) {
        return kWavErrBadFormat;
    }
    // Checked before anything is decoded, and reserved once: the decoders then append without the
    // output ever being moved.
    const uint64_t bound = ConvertedBytesBound(wav, plan);
    if (bound > kMaxConvertedPcmBytes) return kWavErrNoMemory;
    int rc = kWavOk;
    try {
        // For MPEG audio the bound is 0, so nothing is reserved and the decoder grows the buffer
        // itself under the limit passed to it.
        pcm.reserve(static_cast<size_t>(bound));
        rc = RunConversion(wav, plan, pcm);
    } catch (const std::bad_alloc&) {
        rc = kWavErrNoMemory;
    }
    if (rc != kWavOk) {
        pcm.clear();
        return rc;
    }
    // The result always describes 16-bit PCM; for example, a 44100 Hz stereo source gives
    // blockAlign 4 and 176400 bytes per second.
    pcmFormat.formatTag = kWaveFormatPcm;
    pcmFormat.channels = f.channels;
    pcmFormat.samplesPerSec = f.samplesPerSec;
    pcmFormat.bitsPerSample = 16;
    pcmFormat.blockAlign = static_cast<uint16_t>(2 * f.channels);
    pcmFormat.avgBytesPerSec = f.samplesPerSec * pcmFormat.blockAlign;
    return kWavOk;
}
