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
    std::vector<int16_t> out(3 * kGsmWavBlockSamples + 1, 12345);
    ASSERT_TRUE(GsmWavDecode(gsm, out.data()));
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.end() - 1), ReferenceDecodeGsmWav49(gsm));
    EXPECT_EQ(out.back(), 12345);  // nothing written past the blocks
    // Decoding the blocks one by one with fresh decoders differs: each frame builds on the last.
    std::vector<int16_t> second(kGsmWavBlockSamples);
    ASSERT_TRUE(GsmWavDecode(std::span<const uint8_t>(gsm).subspan(kGsmWavBlockBytes, kGsmWavBlockBytes), second.data()));
    EXPECT_NE(second, std::vector<int16_t>(out.begin() + kGsmWavBlockSamples, out.begin() + 2 * kGsmWavBlockSamples));
}
