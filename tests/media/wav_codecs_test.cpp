/*
 * Checks the WAV codec converters against hand-worked blocks, against the G.711 formulas and
 * against reference ADPCM encoders and decoders. Each reference encoder produces its blocks
 * together with the samples a decoder must give and the quantiser step used for each one. The
 * round-trip tests then require the converter to agree with the independent reference decoder on
 * every output sample. It must also match the encoder's reconstruction and stay within one step of
 * the input. Further tests feed broken or unsupported formats and oversized data. They check that
 * conversion stops or is refused with the expected code, and that no output is left behind.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/wav_codecs.h"
#include "tests/media/wav_builder.h"

using namespace wavtest;

namespace {

// Reads little-endian 16-bit samples; an odd trailing byte is dropped.
std::vector<int16_t> Samples(const std::vector<uint8_t>& pcm) {
    std::vector<int16_t> out(pcm.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
    return out;
}

// Saturates to the int16 range, as both reference decoders do after each step.
int Clamp16(long v) { return static_cast<int>(std::clamp(v, -32768l, 32767l)); }

// Opens the image and converts it, expecting both to succeed.
std::vector<int16_t> Convert(const std::vector<uint8_t>& file, WavFormat* pcmFormat = nullptr) {
    // An exact-size heap copy, so an address sanitizer catches any read past the file's end.
    ExactCopy copy(file);
    WavImage wav;
    // EXPECT rather than ASSERT: a failure is logged, and the samples of whatever pcm holds are
    // still returned.
    EXPECT_EQ(OpenWavImage(copy.span(), wav), kWavOk);
    std::vector<uint8_t> pcm;
    WavFormat f;
    EXPECT_EQ(ConvertWavToPcm16(wav, pcm, f), kWavOk);
    if (pcmFormat) *pcmFormat = f;
    return Samples(pcm);
}

// ---- IMA ADPCM: reference encoder and decoder ----

const int kImaSteps[89] = {
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97,
    107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796,
    876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871,
    5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623,
    27086, 29794, 32767};

// Magnitudes 0–3 lower the index by 1; 4–7 raise it by 2, 4, 6 or 8; the sign bit is ignored.
// Nibble 7 gives 2 × (3 + 1) = 8.
int ImaIndexChange(int nibble) { return (nibble & 4) ? 2 * ((nibble & 3) + 1) : -1; }

// The quantiser's reconstruction: each set magnitude bit adds step, step/2, step/4, plus step/8 always.
int ImaDifference(int nibble, int step) {
    // Nibble 7 with step 7: bit 4 adds 7 (part becomes 3), bit 2 adds 3 (part 1), bit 1 adds 1
    // (part 0), and the final part 0 gives 11.
    int diff = 0;
    int part = step;
    for (int bit = 4; bit >= 1; bit >>= 1) {
        if (nibble & bit) diff += part;
        part >>= 1;
    }
    // After three halvings part is step >> 3, the always-added eighth.
    return diff + part;
}

// One channel's IMA state; encoder and decoder both update it through Apply, so they stay in step.
struct ImaChannelRef {
    int predicted = 0;
    int index = 0;
    void Apply(int nibble) {
        const int diff = ImaDifference(nibble, kImaSteps[index]);
        // Bit 8 selects subtraction; the sum is clamped to 16 bits.
        predicted = Clamp16(nibble & 8 ? predicted - diff : predicted + diff);
        index = std::clamp(index + ImaIndexChange(nibble), 0, 88);
    }
    // Quantises greedily: the sign goes in bit 8, then |diff| is compared with step, step/2 and
    // step/4. From predicted 0 at step 7, x = 11 leaves 4, then 1, giving nibble 7 and a
    // reconstruction of 11. stepUsed reports the step before Apply changes it.
    int Encode(int x, int& stepUsed) {
        int diff = x - predicted;
        int nibble = 0;
        if (diff < 0) {
            nibble = 8;
            diff = -diff;
        }
        int step = kImaSteps[index];
        stepUsed = step;
        for (int bit = 4; bit >= 1; bit >>= 1) {
            if (diff >= step) {
                nibble |= bit;
                diff -= step;
            }
            step >>= 1;
        }
        Apply(nibble);
        return nibble;
    }
};

struct Encoded {
    std::vector<uint8_t> data;
    std::vector<int> reconstruction;  // interleaved, what a decoder must give
    std::vector<int> stepUsed;        // per output sample, the quantiser step (0 for header samples)
};

// Interleaved input frames; full blocks of `blockAlign`, the last one cut after its frames.
Encoded EncodeIma(const std::vector<int>& x, int channels, int blockAlign) {
    // One header sample plus 2 per data byte in mono; in stereo, whole 8-byte groups of 8 frames.
    // Block 256 mono gives 1 + 252 × 2 = 505; block 512 stereo gives 1 + 504 / 8 × 8 = 505.
    const int perBlock = 1 + (channels == 1 ? (blockAlign - 4) * 2 : (blockAlign - 8) / 8 * 8);
    const size_t frames = x.size() / channels;
    Encoded e;
    // Declared outside the block loop, so each channel's step index carries from one block into
    // the next, while predicted is reset from each header.
    ImaChannelRef ch[2];
    for (size_t start = 0; start < frames; start += perBlock) {
        const size_t n = std::min<size_t>(perBlock, frames - start);
        std::vector<uint8_t> block;
        for (int c = 0; c < channels; ++c) {
            const int first = x[start * channels + c];
            ch[c].predicted = first;
            // Only the first block, and only with a second frame, adjusts the starting index.
            if (start == 0 && n > 1) {
                // Start with a step near the signal's first move, as a good encoder does.
                const int move = std::abs(x[(start + 1) * channels + c] - first);
                while (ch[c].index < 88 && kImaSteps[ch[c].index] < move / 2) ++ch[c].index;
            }
            // Header: the first sample little-endian, the step index, and a zero byte.
            block.insert(block.end(), {uint8_t(first), uint8_t(first >> 8), uint8_t(ch[c].index), 0});
        }
        // Header samples are stored exactly, so their recorded step is 0.
        for (int c = 0; c < channels; ++c) {
            e.reconstruction.push_back(x[start * channels + c]);
            e.stepUsed.push_back(0);
        }
        std::vector<std::vector<int>> nibbles(channels);
        // Frame-interleaved like the input, so the arrays append directly to the reconstruction.
        std::vector<int> rec((n - 1) * channels), steps((n - 1) * channels);
        for (size_t i = 1; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                int step = 0;
                nibbles[c].push_back(ch[c].Encode(x[(start + i) * channels + c], step));
                rec[(i - 1) * channels + c] = ch[c].predicted;
                steps[(i - 1) * channels + c] = step;
            }
        }
        e.reconstruction.insert(e.reconstruction.end(), rec.begin(), rec.end());
        e.stepUsed.insert(e.stepUsed.end(), steps.begin(), steps.end());
        // Mono: low nibble first; an odd count pads the last high nibble with 0, which a decoder
        // will also decode.
        if (channels == 1) {
            for (size_t i = 0; i < nibbles[0].size(); i += 2) {
                const int lo = nibbles[0][i];
                const int hi = i + 1 < nibbles[0].size() ? nibbles[0][i + 1] : 0;
                block.push_back(static_cast<uint8_t>(lo | hi << 4));
            }
        } else {
            // Stereo: each group holds 4 bytes of left nibbles then 4 of right; a short group is
            // padded with zero nibbles.
            for (size_t g = 0; g < nibbles[0].size(); g += 8) {
                for (int c = 0; c < 2; ++c) {
                    for (size_t i = g; i < g + 8; i += 2) {
                        const int lo = i < nibbles[c].size() ? nibbles[c][i] : 0;
                        const int hi = i + 1 < nibbles[c].size() ? nibbles[c][i + 1] : 0;
                        block.push_back(static_cast<uint8_t>(lo | hi << 4));
                    }
                }
            }
        }
        // Only full blocks are padded to blockAlign; the last, short block ends after its own
        // bytes.
        if (n == static_cast<size_t>(perBlock)) block.resize(blockAlign, 0);
        e.data.insert(e.data.end(), block.begin(), block.end());
    }
    return e;
}

// Decodes blocks the plain way, independently of the encoder's bookkeeping.
std::vector<int> DecodeImaReference(const std::vector<uint8_t>& data, int channels, int blockAlign) {
    std::vector<int> out;
    for (size_t at = 0; at < data.size(); at += blockAlign) {
        const size_t end = std::min(data.size(), at + blockAlign);
        ImaChannelRef ch[2];
        for (int c = 0; c < channels; ++c) {
            const uint8_t* h = &data[at + 4 * c];
            ch[c].predicted = static_cast<int16_t>(h[0] | h[1] << 8);
            ch[c].index = std::min<int>(h[2], 88);
            out.push_back(ch[c].predicted);
        }
        size_t pos = at + 4 * channels;
        if (channels == 1) {
            for (; pos < end; ++pos) {
                for (int shift : {0, 4}) {
                    ch[0].Apply((data[pos] >> shift) & 15);
                    out.push_back(ch[0].predicted);
                }
            }
        } else {
            for (; pos + 8 <= end; pos += 8) {
                int group[8][2];
                for (int c = 0; c < 2; ++c) {
                    for (int k = 0; k < 8; ++k) {
                        ch[c].Apply((data[pos + 4 * c + k / 2] >> (4 * (k % 2))) & 15);
                        group[k][c] = ch[c].predicted;
                    }
                }
                // Each group's 8 frames are emitted left/right interleaved.
                for (auto& f : group) out.insert(out.end(), {f[0], f[1]});
            }
        }
    }
    return out;
}

// ---- Microsoft ADPCM: reference encoder and decoder ----

const int kMsCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
// Scale factors for delta, indexed by the raw 4-bit nibble and applied as a factor over 256.
const int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// The fmt extra: samples per block, the coefficient count 7, then the pairs as 16-bit values,
// negatives in two's complement.
std::vector<uint8_t> MsExtra(uint16_t samplesPerBlock) {
    Bytes b;
    b.u16(samplesPerBlock).u16(7);
    for (const auto& c : kMsCoef) b.u16(static_cast<uint16_t>(c[0])).u16(static_cast<uint16_t>(c[1]));
    return b.v;
}

// s1 is the newest sample and s2 the one before; delta is the current step.
struct MsChannelRef {
    int c1 = 0, c2 = 0, delta = 16, s1 = 0, s2 = 0;
    int Predict() const { return (s1 * c1 + s2 * c2) >> 8; }
    void Apply(int nibble) {
        // Nibbles 8–15 stand for −8 to −1.
        const int signedNibble = nibble & 8 ? nibble - 16 : nibble;
        const int v = Clamp16(Predict() + signedNibble * delta);
        s2 = s1;
        s1 = v;
        // Nibble 7 with delta 16: 614 × 16 >> 8 = 38; the result never drops below 16.
        delta = std::max(16, kMsAdapt[nibble] * delta >> 8);
    }
    // Rounds the residual over delta to the nearest integer, clamps it to −8…7 and keeps the low 4
    // bits as the nibble.
    int Encode(int x, int& deltaUsed) {
        deltaUsed = delta;
        const double e = static_cast<double>(x - Predict()) / delta;
        const int q = std::clamp(static_cast<int>(std::lround(e)), -8, 7);
        const int nibble = q & 15;
        Apply(nibble);
        return nibble;
    }
};

// Predictor 1 (second order) throughout; each block's first delta is sized to its first residual.
Encoded EncodeMs(const std::vector<int>& x, int channels, int blockAlign) {
    // 7 header bytes per channel and two header samples; each data byte carries two nibbles shared
    // among the channels. Block 256 mono gives 2 + 249 × 2 = 500; block 20 stereo gives 2 + 6 × 2
    // / 2 = 8.
    const int perBlock = 2 + (blockAlign - 7 * channels) * 2 / channels;
    const size_t frames = x.size() / channels;
    Encoded e;
    for (size_t start = 0; start < frames; start += perBlock) {
        const size_t n = std::min<size_t>(perBlock, frames - start);
        // Declared inside the loop: every block starts from fresh state.
        MsChannelRef ch[2];
        std::vector<uint8_t> block;
        // Predictor byte 1 for each channel.
        for (int c = 0; c < channels; ++c) block.push_back(1);
        for (int c = 0; c < channels; ++c) {
            ch[c].c1 = kMsCoef[1][0];
            ch[c].c2 = kMsCoef[1][1];
            // s2 holds the first frame and s1 the second; a one-frame block stores 0 as s1.
            ch[c].s2 = x[start * channels + c];
            ch[c].s1 = n > 1 ? x[(start + 1) * channels + c] : 0;
            // A first delta near the first residual of the predictor.
            const int third = n > 2 ? x[(start + 2) * channels + c] : ch[c].s1;
            // The start delta is half the first residual, at least 16.
            ch[c].delta = std::max(16, std::abs(third - ch[c].Predict()) / 2);
        }
        auto put16 = [&block](int v) { block.insert(block.end(), {uint8_t(v), uint8_t(v >> 8)}); };
        // Header order: all deltas, then all s1, then all s2.
        for (int c = 0; c < channels; ++c) put16(ch[c].delta);
        for (int c = 0; c < channels; ++c) put16(ch[c].s1);
        for (int c = 0; c < channels; ++c) put16(ch[c].s2);
        // The first two frames come from the header and are exact.
        for (size_t i = 0; i < std::min<size_t>(n, 2); ++i) {
            for (int c = 0; c < channels; ++c) {
                e.reconstruction.push_back(x[(start + i) * channels + c]);
                e.stepUsed.push_back(0);
            }
        }
        std::vector<int> nibbles;
        for (size_t i = 2; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                int used = 0;
                nibbles.push_back(ch[c].Encode(x[(start + i) * channels + c], used));
                e.reconstruction.push_back(ch[c].s1);
                e.stepUsed.push_back(used);
            }
        }
        // High nibble first, unlike IMA; an odd count pads a zero low nibble.
        for (size_t i = 0; i < nibbles.size(); i += 2) {
            const int hi = nibbles[i];
            const int lo = i + 1 < nibbles.size() ? nibbles[i + 1] : 0;
            block.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        if (n == static_cast<size_t>(perBlock)) block.resize(blockAlign, 0);
        e.data.insert(e.data.end(), block.begin(), block.end());
    }
    return e;
}

// Reads each block's predictor indices, deltas, s1 and s2. It outputs s2 then s1, then decodes
// nibbles high first, up to the declared samples per block.
std::vector<int> DecodeMsReference(const std::vector<uint8_t>& data, int channels, int blockAlign) {
    const int perBlock = 2 + (blockAlign - 7 * channels) * 2 / channels;
    std::vector<int> out;
    for (size_t at = 0; at < data.size(); at += blockAlign) {
        const size_t end = std::min(data.size(), at + blockAlign);
        auto s16 = [&](size_t p) { return static_cast<int>(static_cast<int16_t>(data[p] | data[p + 1] << 8)); };
        MsChannelRef ch[2];
        for (int c = 0; c < channels; ++c) {
            ch[c].c1 = kMsCoef[data[at + c]][0];
            ch[c].c2 = kMsCoef[data[at + c]][1];
            ch[c].delta = s16(at + channels + 2 * c);
            ch[c].s1 = s16(at + 3 * channels + 2 * c);
            ch[c].s2 = s16(at + 5 * channels + 2 * c);
        }
        for (int c = 0; c < channels; ++c) out.push_back(ch[c].s2);
        for (int c = 0; c < channels; ++c) out.push_back(ch[c].s1);
        std::vector<int> nibbles;
        for (size_t p = at + 7 * channels; p < end; ++p) nibbles.insert(nibbles.end(), {data[p] >> 4, data[p] & 15});
        const size_t usable = std::min<size_t>(nibbles.size(), static_cast<size_t>(perBlock - 2) * channels);
        for (size_t i = 0; i < usable; ++i) {
            // Nibbles alternate between channels: nibble i belongs to channel i % channels.
            MsChannelRef& c = ch[i % channels];
            c.Apply(nibbles[i]);
            out.push_back(c.s1);
        }
    }
    return out;
}

// Left is a 440 Hz sine at 12000; in stereo, right is a 660 Hz sine at 9000 with phase 1.0; each
// sample is rounded.
std::vector<int> Sines(size_t frames, int channels, int rate) {
    std::vector<int> x;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        x.push_back(static_cast<int>(std::lround(12000 * std::sin(2 * M_PI * 440 * t))));
        if (channels == 2) x.push_back(static_cast<int>(std::lround(9000 * std::sin(2 * M_PI * 660 * t + 1.0))));
    }
    return x;
}

}  // namespace

// G.711 as defined: mu-law magnitude ((2m + 33) << e) - 33 in 14 bits, sign bit set = negative after
// inverting all bits; A-law (2m + 1) in segment 0 and (2m + 33) << (e - 1) above it, in 13 bits, sign
// bit set = positive after inverting the even bits.
TEST(WavCodecs, G711MatchesItsDefiningFormulas) {
    for (int code = 0; code < 256; ++code) {
        const int u = ~code & 0xFF;
        const int ue = (u >> 4) & 7, um = u & 15;
        // Code 0x00: u = 0xFF, e = 7, m = 15, so ((30 + 33) << 7) − 33 = 8031, × 4 = 32124,
        // negative because of the sign bit. This gives the −32124 checked below.
        const int mu = (((2 * um + 33) << ue) - 33) * 4;
        EXPECT_EQ(MuLawToLinear(static_cast<uint8_t>(code)), (u & 0x80) ? -mu : mu) << code;

        // XOR with 0x55 inverts the even bits.
        const int a = code ^ 0x55;
        const int ae = (a >> 4) & 7, am = a & 15;
        // Code 0xD5: a = 0x80, e = 0, m = 0, so 1 × 8 = 8, positive. Code 0xAA: a = 0xFF, so 63 <<
        // 6 = 4032, × 8 = 32256.
        const int al = (ae == 0 ? 2 * am + 1 : (2 * am + 33) << (ae - 1)) * 8;
        EXPECT_EQ(ALawToLinear(static_cast<uint8_t>(code)), (a & 0x80) ? al : -al) << code;
    }
    EXPECT_EQ(MuLawToLinear(0x00), -32124);
    EXPECT_EQ(MuLawToLinear(0x80), 32124);
    EXPECT_EQ(MuLawToLinear(0xFF), 0);
    EXPECT_EQ(ALawToLinear(0xAA), 32256);
    EXPECT_EQ(ALawToLinear(0xD5), 8);
}

TEST(WavCodecs, G711FilesConvertSampleBySample) {
    std::vector<uint8_t> codes;
    // 7 is odd, so i × 7 mod 256 visits every code exactly once, in a scrambled order.
    for (int i = 0; i < 256; ++i) codes.push_back(static_cast<uint8_t>(i * 7));
    codes.push_back(0x12);  // half a stereo frame: dropped
    for (uint16_t tag : {kWaveFormatALaw, kWaveFormatMuLaw}) {
        Fmt f;
        f.tag = tag;
        f.channels = 2;
        f.bits = 8;
        f.blockAlign = 2;
        f.rate = 8000;
        f.withCbSize = true;
        WavFormat pcm;
        const std::vector<int16_t> out = Convert(Wav(f, codes), &pcm);
        // 257 bytes of stereo 8-bit codes hold 128 whole frames; the odd byte is dropped.
        ASSERT_EQ(out.size(), 256u);
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i], tag == kWaveFormatALaw ? ALawToLinear(codes[i]) : MuLawToLinear(codes[i]));
        }
        EXPECT_EQ(pcm.formatTag, kWaveFormatPcm);
        EXPECT_EQ(pcm.channels, 2);
        EXPECT_EQ(pcm.samplesPerSec, 8000u);
        EXPECT_EQ(pcm.bitsPerSample, 16);
        // The output is 16-bit: 2 channels × 2 bytes, and 8000 × 4 = 32000 bytes per second.
        EXPECT_EQ(pcm.blockAlign, 4);
        EXPECT_EQ(pcm.avgBytesPerSec, 32000u);
    }
}

// Worked by hand from the step and index tables:
//   start 0, index 0 (step 7). Nibble 7: 7/8 + 7 + 7/2 + 7/4 = 0+7+3+1 = 11, index 8 (step 16).
//   Nibble 3: 2 + 8 + 4 = 14 -> 25, index 7 (step 14). Nibble 15: -(1+14+7+3) -> 0, index 15 (step 31).
//   Nibble 8: -(31/8) = -3, index 14.
TEST(WavCodecs, ImaAdpcmHandWorkedBlock) {
    Fmt f;
    f.tag = kWaveFormatImaAdpcm;
    // Mono, block 6: a 4-byte header and 2 data bytes give 1 + 4 = 5 samples, declared in the
    // extra.
    f.bits = 4;
    f.blockAlign = 6;
    f.rate = 8000;
    f.extra = {5, 0};
    // The header is sample 0 with index 0; the data nibbles in order are 7, 3, 15, 8.
    const std::vector<uint8_t> block = {0, 0, 0, 0, 0x37, 0x8F};
    EXPECT_EQ(Convert(Wav(f, block)), (std::vector<int16_t>{0, 11, 25, 0, -3}));
}

// Worked by hand with the standard coefficients:
//   predictor 0 (256, 0), delta 16, sample1 100, sample2 50 -> 50, 100, then
//   7: 100 + 7x16 = 212, delta 614x16/256 = 38;  1: 212 + 38 = 250, delta 230x38/256 = 34;
//   15 (-1): 250 - 34 = 216, delta 30;           8 (-8): 216 - 240 = -24, delta 90.
//   predictor 1 (512, -256), delta 20, sample1 1000, sample2 900 -> 900, 1000, then
//   2: (512000 - 230400)/256 = 1100, + 40 = 1140, delta 17;  14 (-2): (583680 - 256000)/256 = 1280, - 34 = 1246.
TEST(WavCodecs, MsAdpcmHandWorkedBlocks) {
    Fmt f;
    f.tag = kWaveFormatMsAdpcm;
    f.bits = 4;
    f.blockAlign = 9;
    f.rate = 8000;
    // Mono, block 9: a 7-byte header and 2 data bytes give 2 + 4 = 6 samples.
    f.extra = MsExtra(6);
    // Predictor 0, delta 16, s1 100, s2 50, then nibbles 7, 1, 15, 8 (high nibble first).
    const std::vector<uint8_t> block = {0, 16, 0, 100, 0, 50, 0, 0x71, 0xF8};
    EXPECT_EQ(Convert(Wav(f, block)), (std::vector<int16_t>{50, 100, 212, 250, 216, -24}));

    f.blockAlign = 8;
    f.extra = MsExtra(4);
    // Predictor 1, delta 20, s1 1000 (0x03E8), s2 900 (0x0384), then nibbles 2 and 14.
    const std::vector<uint8_t> second = {1, 20, 0, 0xE8, 0x03, 0x84, 0x03, 0x2E};
    EXPECT_EQ(Convert(Wav(f, second)), (std::vector<int16_t>{900, 1000, 1140, 1246}));
}

TEST(WavCodecs, ImaAdpcmSineRoundTrip) {
    struct Case { int channels; int blockAlign; size_t frames; };
    // Each case ends with a short block. Stereo block 16 holds 9 frames, so 41 frames make 4 full
    // blocks and one of 5.
    const Case cases[] = {{1, 256, 505 * 3 + 100}, {2, 512, 505 * 2 + 37}, {1, 36, 200}, {2, 16, 41}};
    for (const Case& c : cases) {
        const std::vector<int> x = Sines(c.frames, c.channels, 22050);
        const Encoded enc = EncodeIma(x, c.channels, c.blockAlign);
        Fmt f;
        f.tag = kWaveFormatImaAdpcm;
        f.channels = static_cast<uint16_t>(c.channels);
        f.bits = 4;
        f.blockAlign = static_cast<uint16_t>(c.blockAlign);
        // The same per-block formula as the encoder, written little-endian as samples per block.
        const uint32_t perBlock = 1 + (c.channels == 1 ? (c.blockAlign - 4) * 2 : (c.blockAlign - 8) / 8 * 8);
        f.extra = {static_cast<uint8_t>(perBlock), static_cast<uint8_t>(perBlock >> 8)};
        const std::vector<int16_t> out = Convert(Wav(f, enc.data));
        const std::vector<int> ref = DecodeImaReference(enc.data, c.channels, c.blockAlign);
        // The last, short block decodes whole groups: at least the frames encoded.
        ASSERT_GE(out.size(), x.size()) << c.channels << "/" << c.blockAlign;
        ASSERT_EQ(out.size(), ref.size());
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], ref[i]) << i;
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(out[i], enc.reconstruction[i]) << i;
            // Header samples have step 0, so the bound there is 1 and they must be nearly exact.
            ASSERT_LE(std::abs(out[i] - x[i]), std::max(enc.stepUsed[i], 1)) << i;
        }
    }
}

TEST(WavCodecs, MsAdpcmSineRoundTrip) {
    struct Case { int channels; int blockAlign; size_t frames; };
    // Mono block 9 holds 6 frames; stereo block 20 holds 8, so 33 frames leave a last block of one
    // frame.
    const Case cases[] = {{1, 256, 500 * 3 + 77}, {2, 512, 500 * 2 + 15}, {1, 9, 30}, {2, 20, 33}};
    for (const Case& c : cases) {
        const std::vector<int> x = Sines(c.frames, c.channels, 22050);
        const Encoded enc = EncodeMs(x, c.channels, c.blockAlign);
        Fmt f;
        f.tag = kWaveFormatMsAdpcm;
        f.channels = static_cast<uint16_t>(c.channels);
        f.bits = 4;
        f.blockAlign = static_cast<uint16_t>(c.blockAlign);
        f.extra = MsExtra(static_cast<uint16_t>(2 + (c.blockAlign - 7 * c.channels) * 2 / c.channels));
        const std::vector<int16_t> out = Convert(Wav(f, enc.data));
        const std::vector<int> ref = DecodeMsReference(enc.data, c.channels, c.blockAlign);
        // A one-frame last block still yields its two header samples, so the output may be longer
        // than the input.
        ASSERT_GE(out.size(), x.size()) << c.channels << "/" << c.blockAlign;
        ASSERT_EQ(out.size(), ref.size());
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], ref[i]) << i;
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(out[i], enc.reconstruction[i]) << i;
            ASSERT_LE(std::abs(out[i] - x[i]), std::max(enc.stepUsed[i], 1)) << i;
        }
    }
}

TEST(WavCodecs, DeclaredFramesPerBlockCutTheBlock) {
    Fmt f;
    f.tag = kWaveFormatImaAdpcm;
    f.bits = 4;
    f.blockAlign = 6;
    f.rate = 8000;
    // The declared 3 cuts each 5-sample block to 0, 11, 25; a declared 200 is cut to the 5 that
    // fit, 10 in all.
    f.extra = {3, 0};  // the block could hold 5
    const std::vector<uint8_t> blocks = {0, 0, 0, 0, 0x37, 0x8F, 0, 0, 0, 0, 0x37, 0x8F};
    EXPECT_EQ(Convert(Wav(f, blocks)), (std::vector<int16_t>{0, 11, 25, 0, 11, 25}));
    f.extra = {200, 0};  // more than fits: what fits
    EXPECT_EQ(Convert(Wav(f, blocks)).size(), 10u);
}

TEST(WavCodecs, BrokenCodecDataStopsCleanly) {
    // MS ADPCM: the second block names predictor 9 of a 7-entry table; decoding ends there.
    Fmt f;
    f.tag = kWaveFormatMsAdpcm;
    f.bits = 4;
    f.blockAlign = 9;
    f.rate = 8000;
    f.extra = MsExtra(6);
    // The first block is the hand-worked one and gives 6 samples.
    std::vector<uint8_t> blocks = {0, 16, 0, 100, 0, 50, 0, 0x71, 0xF8, 9, 16, 0, 1, 0, 2, 0, 0x11, 0x11};
    EXPECT_EQ(Convert(Wav(f, blocks)).size(), 6u);
    // A short final block with only part of its header gives nothing more.
    blocks.resize(9 + 5);
    EXPECT_EQ(Convert(Wav(f, blocks)).size(), 6u);

    // IMA: a step index above 88 in the header is taken as 88; a huge delta saturates.
    Fmt ima;
    ima.tag = kWaveFormatImaAdpcm;
    ima.bits = 4;
    ima.blockAlign = 5;
    ima.rate = 8000;
    // Header sample 32767 with index byte 200; the data byte 0x77 gives two nibbles 7, each adding
    // past the maximum, so all 3 samples stay at 32767.
    const std::vector<int16_t> out = Convert(Wav(ima, {0xFF, 0x7F, 200, 0, 0x77}));
    EXPECT_EQ(out, (std::vector<int16_t>{32767, 32767, 32767}));
}

TEST(WavCodecs, UnsupportedFormatsAreRefused) {
    auto extraMs = MsExtra(6);
    struct Case { const char* name; Fmt f; int want; };
    auto make = [](uint16_t tag, uint16_t ch, uint16_t bits, uint16_t align, std::vector<uint8_t> extra = {}, uint32_t rate = 8000) {
        Fmt f;
        f.tag = tag;
        f.channels = ch;
        f.bits = bits;
        f.blockAlign = align;
        f.extra = std::move(extra);
        f.rate = rate;
        f.withCbSize = true;
        return f;
    };
    // Each format opens, but conversion is refused with its code; the two kWavErrBadFormat rows
    // are distinguished from the rest.
    const Case cases[] = {
        {"float 24", make(0x0003, 1, 24, 3), kWavErrNoPcmFormat},
        {"GSM 6.10 stereo", make(0x0031, 2, 0, 65), kWavErrNoPcmFormat},
        {"MPEG layer 3 at 44 kHz", make(0x0055, 2, 0, 1, {}, 44000), kWavErrNoPcmFormat},
        {"extensible without sub-format", make(0xFFFE, 2, 16, 4), kWavErrNoPcmFormat},
        {"unknown 0", make(0x0000, 1, 8, 1), kWavErrNoPcmFormat},
        {"IMA 3 bits", make(kWaveFormatImaAdpcm, 1, 3, 256), kWavErrNoPcmFormat},
        {"IMA 3 channels", make(kWaveFormatImaAdpcm, 3, 4, 256), kWavErrNoPcmFormat},
        {"IMA block below header", make(kWaveFormatImaAdpcm, 2, 4, 7), kWavErrNoPcmFormat},
        {"MS no coefficients", make(kWaveFormatMsAdpcm, 1, 4, 256, {0xF4, 0x01}), kWavErrNoPcmFormat},
        {"MS zero coefficients", make(kWaveFormatMsAdpcm, 1, 4, 256, {0xF4, 0x01, 0, 0}), kWavErrNoPcmFormat},
        {"MS coefficients cut", make(kWaveFormatMsAdpcm, 1, 4, 256, std::vector<uint8_t>(extraMs.begin(), extraMs.end() - 1)), kWavErrNoPcmFormat},
        {"MS block below header", make(kWaveFormatMsAdpcm, 2, 4, 13, extraMs), kWavErrNoPcmFormat},
        {"A-law 16 bits", make(kWaveFormatALaw, 1, 16, 2), kWavErrNoPcmFormat},
        {"mu-law bad align", make(kWaveFormatMuLaw, 1, 8, 2), kWavErrNoPcmFormat},
        {"mu-law 0 channels", make(kWaveFormatMuLaw, 0, 8, 0), kWavErrNoPcmFormat},
        {"mu-law 3 channels", make(kWaveFormatMuLaw, 3, 8, 3), kWavErrBadFormat},
        {"A-law rate 50", make(kWaveFormatALaw, 1, 8, 1, {}, 50), kWavErrBadFormat},
        {"MS ok", make(kWaveFormatMsAdpcm, 1, 4, 256, extraMs), kWavOk},
        {"IMA ok", make(kWaveFormatImaAdpcm, 2, 4, 8), kWavOk},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = Wav(c.f, std::vector<uint8_t>(300, 0x11));
        ExactCopy copy(file);
        WavImage wav;
        ASSERT_EQ(OpenWavImage(copy.span(), wav), kWavOk) << c.name;
        // Pre-filled, so the check below proves a refusal empties the output.
        std::vector<uint8_t> pcm(5, 1);
        WavFormat out;
        EXPECT_EQ(ConvertWavToPcm16(wav, pcm, out), c.want) << c.name;
        if (c.want != kWavOk) {
            EXPECT_TRUE(pcm.empty()) << c.name;
        }
    }
}

// A data chunk of address space that cannot be read: a converter that touches it crashes.
class UnreadableData {
public:
    // PROT_NONE makes any read of the range fault; MAP_NORESERVE lets gigabyte sizes map without
    // committing memory.
    explicit UnreadableData(size_t bytes) : bytes_(bytes) {
        p_ = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    ~UnreadableData() {
        if (p_ != MAP_FAILED) munmap(p_, bytes_);
    }
    // Not copyable, so the mapping is unmapped exactly once.
    UnreadableData(const UnreadableData&) = delete;
    UnreadableData& operator=(const UnreadableData&) = delete;
    bool ok() const { return p_ != MAP_FAILED; }
    std::span<const uint8_t> span() const { return {static_cast<const uint8_t*>(p_), bytes_}; }

private:
    void* p_;
    size_t bytes_;
};

// Every converter's output would pass the 2 GiB limit: each is refused from its format and data size
// alone, before a byte of the data is read or the output is made.
TEST(WavCodecs, OutputPastTheLimitIsRefusedBeforeDecoding) {
    auto make = [](uint16_t tag, uint16_t ch, uint16_t bits, uint16_t align, std::vector<uint8_t> extra = {}) {
        Fmt f;
        f.tag = tag;
        f.channels = ch;
        f.bits = bits;
        f.blockAlign = align;
        f.extra = std::move(extra);
        f.rate = 8000;
        f.withCbSize = true;
        return f;
    };
    const std::vector<uint8_t> pcm8Extensible = {8, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    struct Case {
        const char* name;
        Fmt f;
        size_t dataBytes;  // the least whose output passes the limit
    };
    // Each size is meant to be the smallest over the limit. IMA at block 256 holds 505 samples per
    // block: 2126222 blocks × 505 × 2 = 2,147,484,220 output bytes, above 2,147,483,648, while one
    // block fewer gives 2,147,483,210.
    const Case cases[] = {
        {"A-law, 2x", make(kWaveFormatALaw, 1, 8, 1), 0x3FFFFFFF},
        {"mu-law stereo, 2x", make(kWaveFormatMuLaw, 2, 8, 2), 0x40000000},
        {"IMA ADPCM, 4x", make(kWaveFormatImaAdpcm, 1, 4, 256), 2126222u * 256},
        {"MS ADPCM, 4x", make(kWaveFormatMsAdpcm, 1, 4, 256, MsExtra(500)), 2147484u * 256},
        {"GSM 06.10, 9.8x", make(kWaveFormatGsm610, 1, 0, 65, {0x40, 0x01}), 3355444u * 65},
        {"8-bit PCM as extensible, 2x", make(kWaveFormatExtensible, 1, 8, 1, pcm8Extensible), 0x3FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four zero blocks make a small file that OpenWavImage accepts.
        ExactCopy header(Wav(c.f, std::vector<uint8_t>(4 * c.f.blockAlign, 0)));
        WavImage wav;
        ASSERT_EQ(OpenWavImage(header.span(), wav), kWavOk);
        UnreadableData data(c.dataBytes);
        ASSERT_TRUE(data.ok());
        // The data span is swapped only after the header is parsed from the small readable copy.
        wav.data = data.span();
        std::vector<uint8_t> pcm;
        WavFormat out;
        EXPECT_EQ(ConvertWavToPcm16(wav, pcm, out), kWavErrNoMemory);
        // Zero capacity: no output was reserved before the refusal.
        EXPECT_EQ(pcm.capacity(), 0u);
    }
}

// Plain PCM is returned byte for byte, odd trailing byte included, and keeps its 8 bits per
// sample.
TEST(WavCodecs, PcmPassesThrough) {
    Fmt f;
    f.channels = 2;
    f.bits = 8;
    f.blockAlign = 2;
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    ExactCopy copy(Wav(f, data));
    WavImage wav;
    ASSERT_EQ(OpenWavImage(copy.span(), wav), kWavOk);
    std::vector<uint8_t> pcm;
    WavFormat out;
    ASSERT_EQ(ConvertWavToPcm16(wav, pcm, out), kWavOk);
    EXPECT_EQ(pcm, data);
    EXPECT_EQ(out.bitsPerSample, 8);
}
