// WAV formats that editors and recorders write beyond 8/16-bit PCM and ADPCM: 24- and 32-bit PCM,
// float, WAVE_FORMAT_EXTENSIBLE, GSM 06.10 and MPEG Layer-3, converted to 16-bit PCM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "media/wav_codecs.h"
#include "tests/media/wav_builder.h"
#include "tools/lib/sound_codec_fixtures.h"

using namespace wavtest;

namespace {

// Reads little-endian pairs, so 34 12 becomes 0x1234. An odd trailing byte is dropped by the
// division.
std::vector<int16_t> Samples(const std::vector<uint8_t>& pcm) {
    std::vector<int16_t> out(pcm.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
    return out;
}

// result holds the open code if opening failed, else the ConvertWavToPcm16 code. samples and
// format stay default when opening fails.
struct Converted {
    int result = 0;
    std::vector<int16_t> samples;
    WavFormat format;
};

Converted Convert(const std::vector<uint8_t>& file) {
    ExactCopy copy(file);
    WavImage wav;
    Converted c;
    c.result = OpenWavImage(copy.span(), wav);
    if (c.result != kWavOk) return c;
    std::vector<uint8_t> pcm;
    c.result = ConvertWavToPcm16(wav, pcm, c.format);
    c.samples = Samples(pcm);
    return c;
}

// The expected 16-bit value: nearest, halves upward, then clipped.
int16_t Expect16(double exact) {
    // Halves go upward: 0.5 gives 1 and −0.5 gives 0, and 32767.5 rounds to 32768, which the clamp
    // turns into 32767.
    const double r = std::floor(exact + 0.5);
    return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

// Writes the low byte first, keeping only bytes count bytes. So −129 as 3 bytes is 7F FF FF, the
// 24-bit two's complement.
void PutLe(std::vector<uint8_t>& v, uint64_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// The extra bytes of WAVE_FORMAT_EXTENSIBLE: valid bits, channel mask, sub-format GUID.
std::vector<uint8_t> ExtensibleExtra(uint16_t subTag, uint16_t validBits, bool standardGuid = true) {
    // 2 + 4 + 2 + 14 = 22 bytes; the "extra cut" case trims this to 21.
    std::vector<uint8_t> e;
    PutLe(e, validBits, 2);
    PutLe(e, 3, 4);  // front left and right
    PutLe(e, subTag, 2);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    e.insert(e.end(), tail, tail + 14);
    // Flipping a bit of the last GUID byte makes the sub-format unknown while the tag bytes stay
    // the same.
    if (!standardGuid) e.back() ^= 1;
    return e;
}

Fmt Format(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate = 44100) {
    Fmt f;
    f.tag = tag;
    f.channels = channels;
    f.bits = bits;
    f.rate = rate;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    // Non-PCM tags get a cbSize field. With bits 0, as for GSM and MPEG, blockAlign comes out 0
    // and the caller sets it.
    f.withCbSize = tag != kWaveFormatPcm;
    return f;
}

Fmt Extensible(uint16_t subTag, uint16_t channels, uint16_t bits, uint16_t validBits) {
    Fmt f = Format(kWaveFormatExtensible, channels, bits);
    f.extra = ExtensibleExtra(subTag, validBits);
    return f;
}

// Interleaved samples. For two channels the second is a 660 Hz tone at 0.7 of the amplitude with a
// 1-radian phase, so the channels differ. Any other count gives mono.
std::vector<double> Tone(size_t frames, int channels, int rate, double amplitude) {
    std::vector<double> x;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        x.push_back(amplitude * std::sin(2 * M_PI * 440 * t));
        if (channels == 2) x.push_back(amplitude * 0.7 * std::sin(2 * M_PI * 660 * t + 1.0));
    }
    return x;
}

std::vector<int16_t> ToInt16(const std::vector<double>& x) {
    std::vector<int16_t> s;
    // lround sends halves away from zero and nothing is clipped. The callers keep amplitudes at or
    // below 10000.
    for (double v : x) s.push_back(static_cast<int16_t>(std::lround(v)));
    return s;
}

// Largest normalised cross-correlation of b against a over lags 0..maxLag (b delayed).
double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels, size_t maxLag) {
    double best = 0;
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        // i steps by channels, so only the first channel is compared, and lag counts frames. Lags
        // where either side has no energy are skipped, and 1.0 means a scaled, shifted copy.
        for (size_t i = 0; i + lag * channels < b.size() && i < a.size(); i += channels) {
            const double x = a[i];
            const double y = b[i + lag * channels];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

}  // namespace

TEST(WavWideFormats, IntegerSamplesRoundAndClip) {
    // Divided by 256: 128 gives 0.5 → 1, −128 gives −0.5 → 0, 0x7FFF7F ≈ 32767.496 → 32767,
    // 0x7FFF80 = 32767.5 → clipped to 32767, and −0x800000 gives −32768.
    const int32_t v24[] = {0, 127, 128, -128, -129, 0x7FFF7F, 0x7FFF80, 0x7FFFFF, -0x800000, 0x123456, -0x123456};
    std::vector<uint8_t> data24;
    for (int32_t v : v24) PutLe(data24, static_cast<uint32_t>(v), 3);
    // Divided by 65536: 0x8000 gives 0.5 → 1, −0x8000 gives 0, −0x8001 gives −1, and the int32
    // limits clip to 32767 and −32768.
    const int32_t v32[] = {0, 0x7FFF, 0x8000, -0x8000, -0x8001, std::numeric_limits<int32_t>::max(),
                           std::numeric_limits<int32_t>::min(), 0x12345678, -0x12345678, 0x7FFF7FFF, 0x7FFF8000};
    std::vector<uint8_t> data32;
    for (int32_t v : v32) PutLe(data32, static_cast<uint32_t>(v), 4);
    std::vector<int16_t> want24, want32;
    for (int32_t v : v24) want24.push_back(Expect16(v / 256.0));
    for (int32_t v : v32) want32.push_back(Expect16(v / 65536.0));
    ASSERT_EQ(want24[2], 1);
    ASSERT_EQ(want24[3], 0);
    ASSERT_EQ(want24[7], 32767);

    // The references point at the vectors above, which outlive the array.
    struct Case { const char* name; Fmt f; const std::vector<uint8_t>& data; const std::vector<int16_t>& want; };
    const Case cases[] = {
        {"PCM 24 mono", Format(kWaveFormatPcm, 1, 24), data24, want24},
        {"PCM 32 mono", Format(kWaveFormatPcm, 1, 32), data32, want32},
        {"extensible 24 mono", Extensible(kWaveFormatPcm, 1, 24, 24), data24, want24},
        // 20 valid bits in a 24-bit container: the samples are left-justified, so the container rules.
        {"extensible 20 in 24", Extensible(kWaveFormatPcm, 1, 24, 20), data24, want24},
        {"extensible 24 in 32", Extensible(kWaveFormatPcm, 1, 32, 24), data32, want32},
    };
    for (const Case& c : cases) {
        const Converted out = Convert(Wav(c.f, c.data));
        ASSERT_EQ(out.result, kWavOk) << c.name;
        EXPECT_EQ(out.samples, c.want) << c.name;
        EXPECT_EQ(out.format.formatTag, kWaveFormatPcm) << c.name;
        EXPECT_EQ(out.format.bitsPerSample, 16) << c.name;
        EXPECT_EQ(out.format.blockAlign, 2) << c.name;
        EXPECT_EQ(out.format.samplesPerSec, 44100u) << c.name;
        // The output is always 16-bit mono here: 44100 × 2 bytes = 88200.
        EXPECT_EQ(out.format.avgBytesPerSec, 88200u) << c.name;
    }

    // Stereo 24-bit as sox writes it (extensible), with a trailing partial frame dropped.
    std::vector<uint8_t> stereo;
    // 15 bytes with blockAlign 6 make two whole frames, and the 3-byte remainder is dropped.
    // 0x010080 / 256 = 256.5 → 257, and −0x010081 / 256 ≈ −256.504 → −257.
    PutLe(stereo, 0x010080, 3);   // left
    PutLe(stereo, 0xFEFF7F, 3);   // right: -0x010081
    PutLe(stereo, 0x7FFFFF, 3);
    PutLe(stereo, 0x800000, 3);
    PutLe(stereo, 0x000100, 3);   // a lone left sample
    const Converted out = Convert(Wav(Extensible(kWaveFormatPcm, 2, 24, 24), stereo));
    ASSERT_EQ(out.result, kWavOk);
    EXPECT_EQ(out.samples, (std::vector<int16_t>{Expect16(0x010080 / 256.0), Expect16(-0x010081 / 256.0), 32767, -32768}));
    EXPECT_EQ(out.format.channels, 2);
    EXPECT_EQ(out.format.blockAlign, 4);

    // 8- and 16-bit PCM inside the extensible header come out as 16-bit samples of the same value.
    const Converted pcm8 = Convert(Wav(Extensible(kWaveFormatPcm, 1, 8, 8), {0, 127, 128, 255}));
    // Unsigned 8-bit becomes (v − 128) × 256: 0 → −32768, 127 → −256, 128 → 0, 255 → 32512.
    EXPECT_EQ(pcm8.samples, (std::vector<int16_t>{-32768, -256, 0, 32512}));
    const Converted pcm16 = Convert(Wav(Extensible(kWaveFormatPcm, 2, 16, 16), {0x34, 0x12, 0xCC, 0xED}));
    // CC ED read little-endian is 0xEDCC, which is −0x1234 as int16.
    EXPECT_EQ(pcm16.samples, (std::vector<int16_t>{0x1234, -0x1234}));
}

TEST(WavWideFormats, FloatSamplesScaleRoundAndClip) {
    const double values[] = {0.0, 0.5, -0.5, 1.0 / 65536, -1.0 / 65536, 3.0 / 65536, 0.99999, 1.0, -1.0, 2.5, -7.0,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 0.123456789};
    std::vector<uint8_t> f32, f64;
    std::vector<int16_t> want32, want64;
    for (double v : values) {
        const float f = static_cast<float>(v);
        uint32_t b32;
        std::memcpy(&b32, &f, 4);
        PutLe(f32, b32, 4);
        uint64_t b64;
        std::memcpy(&b64, &v, 8);
        PutLe(f64, b64, 8);
        // want32 scales the value after float rounding, since 0.99999 and 0.123456789 change when
        // stored as float. NaN must give 0, and infinities clip like large values.
        want32.push_back(std::isnan(v) ? 0 : Expect16(double{f} * 32768));
        want64.push_back(std::isnan(v) ? 0 : Expect16(v * 32768));
    }
    // Times 32768: 0.5 gives 16384, 1/65536 gives 0.5 → 1, −1/65536 gives −0.5 → 0, 1.0 gives
    // 32768 → 32767.
    ASSERT_EQ(want32[1], 16384);
    ASSERT_EQ(want32[3], 1);   // half a step rounds up
    ASSERT_EQ(want32[4], 0);
    ASSERT_EQ(want32[7], 32767);
    ASSERT_EQ(want32[8], -32768);
    struct Case { const char* name; Fmt f; const std::vector<uint8_t>& data; const std::vector<int16_t>& want; };
    const Case cases[] = {
        {"float 32", Format(kWaveFormatFloat, 1, 32), f32, want32},
        {"float 64", Format(kWaveFormatFloat, 1, 64), f64, want64},
        {"extensible float 32", Extensible(kWaveFormatFloat, 1, 32, 32), f32, want32},
        {"extensible float 64", Extensible(kWaveFormatFloat, 1, 64, 64), f64, want64},
    };
    for (const Case& c : cases) {
        const Converted out = Convert(Wav(c.f, c.data));
        ASSERT_EQ(out.result, kWavOk) << c.name;
        EXPECT_EQ(out.samples, c.want) << c.name;
        EXPECT_EQ(out.format.bitsPerSample, 16) << c.name;
    }

    // Every 16-bit value written as float (s / 32768) comes back unchanged.
    std::vector<uint8_t> all;
    std::vector<int16_t> want;
    // Dividing a 16-bit integer by 32768 is exact in float, so any difference in the round trip
    // comes from the converter. 65536 samples in a stereo format make 32768 whole frames.
    for (int s = -32768; s <= 32767; ++s) {
        const float f = static_cast<float>(s) / 32768.0f;
        uint32_t b;
        std::memcpy(&b, &f, 4);
        PutLe(all, b, 4);
        want.push_back(static_cast<int16_t>(s));
    }
    EXPECT_EQ(Convert(Wav(Format(kWaveFormatFloat, 2, 32), all)).samples, want);
}

TEST(WavWideFormats, Gsm610MatchesLibgsm) {
    const std::vector<int16_t> tone = ToInt16(Tone(8000, 1, 8000, 9000));
    const std::vector<uint8_t> gsm = EncodeGsmWav49(tone);
    // 8000 samples encode to 25 blocks of 65 bytes, at 320 samples per block.
    ASSERT_EQ(gsm.size(), 25u * 65u);
    Fmt f = Format(kWaveFormatGsm610, 1, 0, 8000);
    f.blockAlign = 65;
    f.extra = {0x40, 0x01};  // 320 samples per block
    // A partial block at the end is left out, as a converter of whole blocks does.
    std::vector<uint8_t> data = gsm;
    // 40 bytes of a 26th block. The sample count must stay 25 × 320 = 8000.
    data.insert(data.end(), gsm.begin(), gsm.begin() + 40);
    const Converted out = Convert(Wav(f, data));
    ASSERT_EQ(out.result, kWavOk);
    // A bit-exact match against the reference decoder from the fixtures, not just a similar sound.
    EXPECT_EQ(out.samples, ReferenceDecodeGsmWav49(gsm));
    EXPECT_EQ(out.samples.size(), 8000u);
    EXPECT_EQ(out.format.channels, 1);
    EXPECT_EQ(out.format.samplesPerSec, 8000u);
    EXPECT_EQ(out.format.blockAlign, 2);
    // The codec is lossy, but what comes out is the tone.
    EXPECT_GT(BestCorrelation(tone, out.samples, 1, 400), 0.9);
}

TEST(WavWideFormats, MpegLayer3MatchesLibmpg123) {
    struct Case { const char* name; int channels; int rate; int kbps; };
    const Case cases[] = {
        {"stereo 22050", 2, 22050, 64},
        {"mono 16000", 1, 16000, 32},
        {"stereo 44100", 2, 44100, 128},
    };
    for (const Case& c : cases) {
        // Half a second of frames: 11025 for 22050 Hz.
        const size_t frames = static_cast<size_t>(c.rate) / 2;
        const std::vector<int16_t> tone = ToInt16(Tone(frames, c.channels, c.rate, 10000));
        const std::vector<uint8_t> mp3 = EncodeMp3(tone, c.channels, c.rate, c.kbps);
        ASSERT_FALSE(mp3.empty()) << c.name;
        Fmt f = Format(kWaveFormatMpegLayer3, static_cast<uint16_t>(c.channels), 0, static_cast<uint32_t>(c.rate));
        f.blockAlign = 1;
        // MPEGLAYER3WAVEFORMAT's fields: id, flags, block size, frames per block, codec delay.
        Bytes extra;
        extra.u16(1).u32(2).u16(417).u16(1).u16(1393);
        f.extra = extra.v;
        const Converted out = Convert(Wav(f, mp3));
        ASSERT_EQ(out.result, kWavOk) << c.name;
        const std::vector<int16_t> want = ReferenceDecodeMpeg(mp3, c.channels, c.rate);
        ASSERT_FALSE(want.empty()) << c.name;
        EXPECT_EQ(out.samples, want) << c.name;
        EXPECT_EQ(out.format.channels, c.channels) << c.name;
        EXPECT_EQ(out.format.samplesPerSec, static_cast<uint32_t>(c.rate)) << c.name;
        // The frames the encoder wrote: the input plus its delay and padding, within two frames.
        EXPECT_GE(out.samples.size(), tone.size()) << c.name;
        // The upper bound allows 4 × 1152 extra samples per channel; for stereo that is 9216
        // samples beyond tone.size().
        EXPECT_LE(out.samples.size(), tone.size() + 4 * 1152 * static_cast<size_t>(c.channels)) << c.name;
        EXPECT_GT(BestCorrelation(tone, out.samples, c.channels, 2400), 0.95) << c.name;
    }

    // A mono stream in a WAV that says stereo is played on both sides, as the header asks.
    const std::vector<int16_t> mono = ToInt16(Tone(11025, 1, 22050, 8000));
    const std::vector<uint8_t> mp3 = EncodeMp3(mono, 1, 22050, 32);
    Fmt f = Format(kWaveFormatMpegLayer3, 2, 0, 22050);
    f.blockAlign = 1;
    const Converted out = Convert(Wav(f, mp3));
    ASSERT_EQ(out.result, kWavOk);
    ASSERT_FALSE(out.samples.empty());
    EXPECT_EQ(out.samples, ReferenceDecodeMpeg(mp3, 2, 22050));
    // Each left sample must equal the right sample of its frame.
    for (size_t i = 0; i + 1 < out.samples.size(); i += 2) ASSERT_EQ(out.samples[i], out.samples[i + 1]) << i;
}

TEST(WavWideFormats, BrokenCompressedDataStopsCleanly) {
    const std::vector<int16_t> tone = ToInt16(Tone(22050, 2, 22050, 10000));
    const std::vector<uint8_t> mp3 = EncodeMp3(tone, 2, 22050, 64);
    Fmt f = Format(kWaveFormatMpegLayer3, 2, 0, 22050);
    f.blockAlign = 1;
    // Cut in the middle of a frame, junk in front, or nothing but junk: no failure, no reads outside.
    std::vector<uint8_t> cut(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 2 + 37));
    std::vector<uint8_t> junkFirst(333, 0x5A);
    junkFirst.insert(junkFirst.end(), mp3.begin(), mp3.end());
    const Converted cutOut = Convert(Wav(f, cut));
    ASSERT_EQ(cutOut.result, kWavOk);
    EXPECT_GT(cutOut.samples.size(), tone.size() / 3);
    EXPECT_LT(cutOut.samples.size(), tone.size());
    const Converted junkOut = Convert(Wav(f, junkFirst));
    ASSERT_EQ(junkOut.result, kWavOk);
    EXPECT_GT(BestCorrelation(tone, junkOut.samples, 2, 2400), 0.95);
    // 4000 zero bytes contain nothing the decoder accepts: success with no samples.
    const Converted none = Convert(Wav(f, std::vector<uint8_t>(4000, 0x00)));
    EXPECT_EQ(none.result, kWavOk);
    EXPECT_TRUE(none.samples.empty());

    Fmt g = Format(kWaveFormatGsm610, 1, 0, 8000);
    g.blockAlign = 65;
    // No extra is given, yet 3 blocks give 3 × 320 = 960 samples; undecodable-looking bytes still
    // yield whole blocks of output.
    const Converted noise = Convert(Wav(g, std::vector<uint8_t>(65 * 3, 0xFF)));
    EXPECT_EQ(noise.result, kWavOk);
    EXPECT_EQ(noise.samples.size(), 960u);
    // 64 bytes fall short of one 65-byte block, so nothing is decoded.
    const Converted tooShort = Convert(Wav(g, std::vector<uint8_t>(64, 0x12)));
    EXPECT_EQ(tooShort.result, kWavOk);
    EXPECT_TRUE(tooShort.samples.empty());
}

TEST(WavWideFormats, WhatStaysUnsupportedKeepsItsResult) {
    auto gsm = [](uint16_t channels, uint16_t align, std::vector<uint8_t> extra) {
        Fmt f = Format(kWaveFormatGsm610, channels, 0, 8000);
        f.blockAlign = align;
        f.extra = std::move(extra);
        return f;
    };
    auto mpeg = [](uint16_t channels, uint32_t rate) {
        Fmt f = Format(kWaveFormatMpegLayer3, channels, 0, rate);
        f.blockAlign = 1;
        return f;
    };
    Fmt otherGuid = Extensible(kWaveFormatPcm, 2, 16, 16);
    otherGuid.extra = ExtensibleExtra(kWaveFormatPcm, 16, false);
    Fmt shortExtra = Extensible(kWaveFormatPcm, 2, 16, 16);
    shortExtra.extra.resize(21);
    Fmt badAlign = Extensible(kWaveFormatPcm, 2, 24, 24);
    badAlign.blockAlign = 8;
    struct Case { const char* name; Fmt f; int want; };
    // These files open fine, and the converter must refuse them. Channel counts outside 1 and 2
    // give BadFormat, while formats the converter has no path for give NoPcmFormat. The misaligned
    // case has blockAlign 8 where 2 × 24 / 8 = 6 is expected. 44000 Hz is refused as an MPEG rate.
    const Case cases[] = {
        {"extensible, unknown sub-format", otherGuid, kWavErrNoPcmFormat},
        {"extensible, extra cut", shortExtra, kWavErrNoPcmFormat},
        {"extensible, ADPCM sub-format", Extensible(kWaveFormatImaAdpcm, 1, 4, 4), kWavErrNoPcmFormat},
        {"extensible, 20-bit container", Extensible(kWaveFormatPcm, 1, 20, 20), kWavErrNoPcmFormat},
        {"extensible, misaligned", badAlign, kWavErrNoPcmFormat},
        {"extensible, 6 channels", Extensible(kWaveFormatPcm, 6, 24, 24), kWavErrBadFormat},
        {"extensible float 16", Extensible(kWaveFormatFloat, 1, 16, 16), kWavErrNoPcmFormat},
        {"float 16", Format(kWaveFormatFloat, 1, 16), kWavErrNoPcmFormat},
        {"float 3 channels", Format(kWaveFormatFloat, 3, 32), kWavErrBadFormat},
        {"float rate 50", Format(kWaveFormatFloat, 1, 32, 50), kWavErrBadFormat},
        {"GSM stereo", gsm(2, 65, {}), kWavErrNoPcmFormat},
        {"GSM block 33", gsm(1, 33, {}), kWavErrNoPcmFormat},
        {"GSM 160 per block", gsm(1, 65, {0xA0, 0x00}), kWavErrNoPcmFormat},
        {"MPEG rate 44000", mpeg(2, 44000), kWavErrNoPcmFormat},
        {"MPEG 3 channels", mpeg(3, 44100), kWavErrBadFormat},
        {"MPEG 0 channels", mpeg(0, 44100), kWavErrBadFormat},
        {"unknown tag", Format(0x0161, 2, 16), kWavErrNoPcmFormat},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = Wav(c.f, std::vector<uint8_t>(260, 0x11));
        ExactCopy copy(file);
        WavImage wav;
        ASSERT_EQ(OpenWavImage(copy.span(), wav), kWavOk) << c.name;
        // pcm starts non-empty so the test shows that a refusal clears the output.
        std::vector<uint8_t> pcm(3, 1);
        WavFormat out;
        EXPECT_EQ(ConvertWavToPcm16(wav, pcm, out), c.want) << c.name;
        EXPECT_TRUE(pcm.empty()) << c.name;
    }
    // Plain PCM of a width no converter takes is refused when the file is opened.
    const Case refusedAtOpen[] = {
        {"PCM 20", Format(kWaveFormatPcm, 1, 20), kWavErrBadFormat},
        {"PCM 24, 3 channels", Format(kWaveFormatPcm, 3, 24), kWavErrBadFormat},
        {"PCM 32 misaligned", [] { Fmt f = Format(kWaveFormatPcm, 2, 32); f.blockAlign = 4; return f; }(), kWavErrBadFormat},
    };
    for (const Case& c : refusedAtOpen) {
        WavImage wav;
        EXPECT_EQ(OpenWavImage(Wav(c.f, std::vector<uint8_t>(240, 0)), wav), c.want) << c.name;
    }
}
