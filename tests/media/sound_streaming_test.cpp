// Streaming: what the device plays for start, loop start, end and loops, from WAV and Ogg sources,
// compared sample for sample with the source decoded independently.
#include <vorbis/vorbisfile.h>

#include "tests/media/sound_test_support.h"

using namespace soundtest;

namespace {

// Frames [first, end) of an interleaved stereo signal.
std::vector<int16_t> Span(const std::vector<int16_t>& s, size_t first, size_t end) {
    return std::vector<int16_t>(s.begin() + static_cast<long>(2 * first), s.begin() + static_cast<long>(2 * end));
}

void Append(std::vector<int16_t>& out, const std::vector<int16_t>& part) {
    out.insert(out.end(), part.begin(), part.end());
}

// First frame at which two stereo recordings differ, or -1.
long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long>(i / 2);
    return a.size() == b.size() ? -1 : static_cast<long>(n / 2);
}

bool AllZero(const std::vector<int16_t>& v, size_t fromFrame) {
    for (size_t i = 2 * fromFrame; i < v.size(); ++i)
        if (v[i] != 0) return false;
    return true;
}

// The whole stream decoded straight through with ov_read.
std::vector<int16_t> DecodeOgg(const std::vector<uint8_t>& image) {
    OggVorbis_File vf;
    EXPECT_EQ(ov_open_callbacks(nullptr, &vf, reinterpret_cast<const char*>(image.data()),
                                static_cast<long>(image.size()), OV_CALLBACKS_NOCLOSE),
              0);
    std::vector<int16_t> pcm;
    char buf[4096];
    int bs = 0;
    for (long got; (got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs)) > 0;) {
        const size_t at = pcm.size();
        pcm.resize(at + static_cast<size_t>(got) / 2);
        std::memcpy(pcm.data() + at, buf, static_cast<size_t>(got));
    }
    ov_clear(&vf);
    return pcm;
}

class SoundStreaming : public SoundFixture {};

// Start 250 ms, loop start 500 ms, end 1250 ms, 3 loops at 48 kHz: [S,E) + 2 x [L,E), then silence.
constexpr uint32_t kS = 250, kL = 500, kE = 1250;
constexpr size_t kSf = kS * 48, kLf = kL * 48, kEf = kE * 48;

TEST_F(SoundStreaming, WavStartLoopEndAndLoopsPlayBitExact) {
    StartManual();
    const std::vector<int16_t> src = DistinctStereo(2 * kRate);
    PutFile("a.wav", Pcm16Wav(src, 2, kRate));
    ObjectNode* node = MakeChannel("a");
    LoadAndPlay(node, "a.wav", 3, {kS, kL, kE});
    ASSERT_EQ(Ch(node).state, kSoundAtTarget);

    Play(3 * kRate);
    const std::vector<int16_t> rec = Out()->Recording();
    std::vector<int16_t> expected = Span(src, kSf, kEf);
    Append(expected, Span(src, kLf, kEf));
    Append(expected, Span(src, kLf, kEf));
    const size_t frames = expected.size() / 2;
    ASSERT_GE(rec.size(), expected.size());
    EXPECT_EQ(FirstDifference(Frames(rec, 0, frames), expected), -1);
    EXPECT_TRUE(AllZero(rec, frames));
    // The tracker ended the channel after the third pass.
    EXPECT_EQ(Ch(node).state, kSoundIdle);
    EXPECT_FALSE(Ch(node).buffer);
    EXPECT_FALSE(Ch(node).fileData);
}

TEST_F(SoundStreaming, OggStartLoopEndAndLoopsMatchDirectDecode) {
    StartManual();
    const std::vector<uint8_t> ogg = EncodeOggVorbis(ToneStereo(2 * kRate, kRate), 2, kRate, 0.3f);
    ASSERT_FALSE(ogg.empty());
    const std::vector<int16_t> pcm = DecodeOgg(ogg);
    ASSERT_GE(pcm.size() / 2, kEf);
    PutFile("a.ogg", ogg);
    ObjectNode* node = MakeChannel("a", kSoundSourceOgg);
    LoadAndPlay(node, "a.ogg", 3, {kS, kL, kE});
    ASSERT_EQ(Ch(node).state, kSoundAtTarget);
    EXPECT_EQ(Ch(node).dataKind, kSoundDataOgg);
    EXPECT_EQ(Ch(node).lengthMs, static_cast<int64_t>(pcm.size() / 2 * 1000 / kRate));

    Play(3 * kRate);
    const std::vector<int16_t> rec = Out()->Recording();
    std::vector<int16_t> expected = Span(pcm, kSf, kEf);
    Append(expected, Span(pcm, kLf, kEf));
    Append(expected, Span(pcm, kLf, kEf));
    const size_t frames = expected.size() / 2;
    ASSERT_GE(rec.size(), expected.size());
    EXPECT_EQ(FirstDifference(Frames(rec, 0, frames), expected), -1);
    EXPECT_TRUE(AllZero(rec, frames));
    EXPECT_EQ(Ch(node).state, kSoundIdle);
}

// Endless loops without a loop limit keep wrapping; loops given only to the decoder end in silence
// while the channel stays at its target.
TEST_F(SoundStreaming, LoopsLeftWithoutLimitEndInSilenceAtTarget) {
    StartManual();
    const std::vector<int16_t> src = DistinctStereo(kRate / 2);  // 500 ms
    PutFile("a.wav", Pcm16Wav(src, 2, kRate));
    ObjectNode* node = MakeChannel("a");
    PostSoundLoad(node, "a.wav");
    PostSoundRequest(node, kSoundReqSetLoops, 2);  // decoder only: loop limit stays 0
    PostSoundRequest(node, kSoundReqPlay, 0);
    Turn();
    Turn(1);
    Out()->ClearRecording();
    Play(2 * kRate);
    const std::vector<int16_t> rec = Out()->Recording();
    std::vector<int16_t> expected = src;
    Append(expected, src);
    EXPECT_EQ(FirstDifference(Frames(rec, 0, kRate), expected), -1);
    EXPECT_TRUE(AllZero(rec, kRate));
    EXPECT_EQ(Ch(node).state, kSoundAtTarget);
}

TEST_F(SoundStreaming, EndlessLoopKeepsWrapping) {
    StartManual();
    const std::vector<int16_t> src = DistinctStereo(kRate / 4);  // 250 ms
    PutFile("a.wav", Pcm16Wav(src, 2, kRate));
    ObjectNode* node = MakeChannel("a");
    LoadAndPlay(node, "a.wav", 0);
    Play(2 * kRate);
    const std::vector<int16_t> rec = Out()->Recording();
    std::vector<int16_t> expected;
    for (int i = 0; i < 8; ++i) Append(expected, src);
    EXPECT_EQ(FirstDifference(rec, expected), -1);
    EXPECT_EQ(Ch(node).state, kSoundAtTarget);
    EXPECT_EQ(Ch(node).passes, 8);
}

// A negative start plays that much silence first; the play position counts from it.
TEST_F(SoundStreaming, NegativeStartPlaysLeadingSilence) {
    StartManual();
    const std::vector<int16_t> src = DistinctStereo(kRate / 2);
    PutFile("a.wav", Pcm16Wav(src, 2, kRate));
    ObjectNode* node = MakeChannel("a");
    LoadAndPlay(node, "a.wav", 1, {-300, {}, {}});
    EXPECT_EQ(Ch(node).bytesPlayed, -300 * 192);
    Play(kRate);
    const std::vector<int16_t> rec = Out()->Recording();
    std::vector<int16_t> expected(2 * 300 * 48, 0);
    Append(expected, src);
    EXPECT_EQ(FirstDifference(Frames(rec, 0, expected.size() / 2), expected), -1);
    EXPECT_EQ(Ch(node).state, kSoundIdle);  // one pass: over at the end
}

// Positions at or beyond the length: end becomes the length, start and loop start become 0, and a
// loop start at or past the end wraps to 0.
TEST_F(SoundStreaming, PositionsBeyondTheLengthAreBrought) {
    StartManual();
    const std::vector<int16_t> src = DistinctStereo(kRate / 2);  // 500 ms
    PutFile("a.wav", Pcm16Wav(src, 2, kRate));
    ObjectNode* node = MakeChannel("a");
    PostSoundLoad(node, "a.wav");
    PostSoundRequest(node, kSoundReqSetEnd, 9000);
    PostSoundRequest(node, kSoundReqSetStart, 500);
    PostSoundRequest(node, kSoundReqSetLoopStart, 700);
    Turn();
    EXPECT_EQ(Ch(node).endMs, 500);
    EXPECT_EQ(Ch(node).startMs, 0);
    EXPECT_EQ(Ch(node).loopStartMs, 0);

    PostSoundRequest(node, kSoundReqSetEnd, 300);
    PostSoundRequest(node, kSoundReqSetLoopStart, 400);  // below the length, past the end
    PostSoundRequest(node, kSoundReqSetLoops, 2);
    PostSoundRequest(node, kSoundReqPlay, 0);
    Turn();
    Turn(1);
    Out()->ClearRecording();
    Play(kRate);
    const std::vector<int16_t> rec = Out()->Recording();
    std::vector<int16_t> expected = Span(src, 0, 300 * 48);
    Append(expected, Span(src, 0, 300 * 48));
    EXPECT_EQ(FirstDifference(Frames(rec, 0, expected.size() / 2), expected), -1);
    EXPECT_TRUE(AllZero(rec, expected.size() / 2));
}

// An end at 0 leaves one block past the start; a pass that yields nothing ends the sound instead of
// wrapping for ever.
TEST_F(SoundStreaming, EmptyPassesEndTheSound) {
    StartManual();
    PutFile("a.wav", Pcm16Wav(DistinctStereo(kRate / 2), 2, kRate));
    ObjectNode* node = MakeChannel("a");
    PostSoundLoad(node, "a.wav");
    PostSoundRequest(node, kSoundReqSetEnd, 0);
    Turn();
    EXPECT_EQ(Ch(node).endMs, 1);

    // A file without samples: every wrap is empty.
    PutFile("empty.wav", Pcm16Wav({}, 2, kRate));
    ObjectNode* empty = MakeChannel("empty");
    LoadAndPlay(empty, "empty.wav", 0, {-20, {}, {}});
    Play(kRate);
    EXPECT_TRUE(AllZero(Out()->Recording(), 0));
    EXPECT_TRUE(Ch(empty).sourceEnded);
}

// 8-bit mono at 11025 Hz: a one-second buffer of an odd number of bytes is rounded up to whole
// blocks in each half, silence is 0x80, and the sound plays through its loops without a click.
TEST_F(SoundStreaming, EightBitOddRateFillsWholeHalvesWithMidLevelSilence) {
    StartManual();
    std::vector<uint8_t> data(2205);  // 200 ms: a whole number of ms, so the end drops nothing
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x80 + (i % 2 ? 40 : -40));
    wavtest::Fmt f;
    f.channels = 1;
    f.rate = 11025;
    f.bits = 8;
    f.blockAlign = 1;
    PutFile("b.wav", wavtest::Wav(f, data));
    ObjectNode* node = MakeChannel("b");
    LoadAndPlay(node, "b.wav", 1);
    EXPECT_EQ(Ch(node).bufferSize, 11026u);
    // The second half was filled with the silence after the sound's end.
    SoundLockSpans spans;
    ASSERT_EQ(Ch(node).buffer->Lock(0, Ch(node).bufferSize, spans), DS_OK);
    for (size_t i = data.size(); i < Ch(node).bufferSize; ++i) ASSERT_EQ(spans.first[i], 0x80) << i;
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(spans.first[i], data[i]) << i;
    Ch(node).buffer->Unlock({});
}

}  // namespace
