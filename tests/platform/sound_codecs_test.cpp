// The codec wrappers on their own: the output limit and layout refusals of the MPEG decoder, and the
// GSM decoder's block walk.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/codecs/gsm610.h"
#include "platform/codecs/mpeg_audio.h"
#include "tools/lib/sound_codec_fixtures.h"

namespace {

std::vector<int16_t> Tone(size_t samples, int rate) {
    std::vector<int16_t> s;
    for (size_t i = 0; i < samples; ++i) s.push_back(static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440 * i / rate)));
    return s;
}

}  // namespace

TEST(MpegAudioDecode, OutputLimitRefusesWholeAndKeepsWhatWasThere) {
    const std::vector<uint8_t> mp3 = EncodeMp3(Tone(16000, 16000), 1, 16000, 32);
    ASSERT_FALSE(mp3.empty());
    std::vector<uint8_t> full;
    ASSERT_EQ(MpegAudioDecode(mp3, 1, 16000, 1 << 24, full), MpegAudioStatus::kOk);
    ASSERT_GT(full.size(), 32000u);

    // Exactly the decoded size fits; a byte less is too long and leaves the earlier bytes alone.
    std::vector<uint8_t> exact = {7, 8};
    EXPECT_EQ(MpegAudioDecode(mp3, 1, 16000, full.size(), exact), MpegAudioStatus::kOk);
    ASSERT_EQ(exact.size(), full.size() + 2);
    EXPECT_TRUE(std::equal(full.begin(), full.end(), exact.begin() + 2));
    std::vector<uint8_t> cut = {7, 8};
    EXPECT_EQ(MpegAudioDecode(mp3, 1, 16000, full.size() - 1, cut), MpegAudioStatus::kTooLong);
    EXPECT_EQ(cut, (std::vector<uint8_t>{7, 8}));
}

// The length comes from the frame headers: a stream too long is refused before anything is decoded
// into the output, which keeps the room it had.
TEST(MpegAudioDecode, TooLongIsRefusedBeforeDecoding) {
    const std::vector<uint8_t> mp3 = EncodeMp3(Tone(16000, 16000), 1, 16000, 32);
    std::vector<uint8_t> full;
    ASSERT_EQ(MpegAudioDecode(mp3, 2, 22050, 1 << 24, full), MpegAudioStatus::kOk);
    std::vector<uint8_t> cut;
    EXPECT_EQ(MpegAudioDecode(mp3, 2, 22050, full.size() - 1, cut), MpegAudioStatus::kTooLong);
    EXPECT_EQ(cut.capacity(), 0u);
}

TEST(MpegAudioDecode, LayoutsItCannotMakeAreRefused) {
    const std::vector<uint8_t> mp3 = EncodeMp3(Tone(8000, 16000), 1, 16000, 32);
    std::vector<uint8_t> out;
    EXPECT_EQ(MpegAudioDecode(mp3, 3, 16000, 1 << 20, out), MpegAudioStatus::kNoDecoder);
    EXPECT_EQ(MpegAudioDecode(mp3, 0, 16000, 1 << 20, out), MpegAudioStatus::kNoDecoder);
    EXPECT_TRUE(out.empty());
    // Nothing but silence bytes: no frame, no samples, no failure.
    EXPECT_EQ(MpegAudioDecode(std::vector<uint8_t>(3000, 0), 2, 44100, 1 << 20, out), MpegAudioStatus::kOk);
    EXPECT_TRUE(out.empty());
}

TEST(GsmWavDecode, DecodesWholeBlocksWithOneRunningDecoder) {
    const std::vector<uint8_t> gsm = EncodeGsmWav49(Tone(960, 8000));
    ASSERT_EQ(gsm.size(), 3 * kGsmWavBlockBytes);
    auto samples = [](const std::vector<uint8_t>& bytes, size_t from, size_t count) {
        std::vector<int16_t> v(count);
        for (size_t i = 0; i < count; ++i)
            v[i] = static_cast<int16_t>(bytes[2 * (from + i)] | bytes[2 * (from + i) + 1] << 8);
        return v;
    };
    std::vector<uint8_t> out(3 * kGsmWavBlockSamples * 2 + 2, 0xAB);
    ASSERT_TRUE(GsmWavDecode(gsm, out));
    EXPECT_EQ(samples(out, 0, 3 * kGsmWavBlockSamples), ReferenceDecodeGsmWav49(gsm));
    EXPECT_EQ(out[out.size() - 2], 0xAB);  // nothing written past the blocks
    EXPECT_EQ(out.back(), 0xAB);
    // Decoding the blocks one by one with fresh decoders differs: each frame builds on the last.
    std::vector<uint8_t> second(kGsmWavBlockSamples * 2);
    ASSERT_TRUE(GsmWavDecode(std::span<const uint8_t>(gsm).subspan(kGsmWavBlockBytes, kGsmWavBlockBytes), second));
    EXPECT_NE(samples(second, 0, kGsmWavBlockSamples), samples(out, kGsmWavBlockSamples, kGsmWavBlockSamples));
    // An output too small for the blocks is refused, not overrun.
    std::vector<uint8_t> small(3 * kGsmWavBlockSamples * 2 - 1);
    EXPECT_FALSE(GsmWavDecode(gsm, small));
}
