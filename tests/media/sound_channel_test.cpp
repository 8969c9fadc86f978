// Channels: level, pan and pitch as the device plays them, fades, pause and resume, and loads of
// malformed files.
#include "tests/media/sound_test_support.h"

using namespace soundtest;

namespace {

constexpr int16_t kDc = 10000;

// Hundredths of a decibel of a level on the 0..256 scale: 4000 x log10(level / 256), truncated.
int32_t HdB(int32_t level) {
    if (level <= 0) return -10000;
    // Example: level 128 gives 4000 x log10(0.5) = -1204.1, truncated to -1204; level 2 gives
    // -8428.8, which truncates toward zero to -8428. Callers clamp to 0..256 first, because a
    // level above 256 would come out positive.
    return static_cast<int32_t>(std::max(-10000.0, std::trunc(4000.0 * std::log10(level / 256.0))));
}

// What the mixer makes of a 16-bit sample through an attenuation: amplitude 10^(hdB / 2000).
int16_t Through(int16_t sample, int32_t hdb) {
    // Anything at or below -10000 is silence. Otherwise the gain is (level/256)^2 for a level that
    // went through HdB, so HdB(128) = -1204 gives about 0.25 and kDc comes out near 2500.
    const float gain = hdb <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, hdb / 2000.0));
    // The gain is applied in float and rounded to the nearest integer, so expected frames match
    // bit for bit instead of within a tolerance.
    return static_cast<int16_t>(std::lrintf(static_cast<float>(sample) * gain));
}

// Builds interleaved stereo with the same left and right value in every frame, so 2 x frames
// samples.
std::vector<int16_t> Dc(uint32_t frames, int16_t left, int16_t right) {
    std::vector<int16_t> s(2 * frames);
    for (uint32_t i = 0; i < frames; ++i) {
        s[2 * i] = left;
        s[2 * i + 1] = right;
    }
    return s;
}

class SoundChannelTest : public SoundFixture {
protected:
    // The last recorded frame.
    std::pair<int16_t, int16_t> LastFrame() {
        // Assumes the recording is not empty: it reads the last interleaved pair.
        const std::vector<int16_t> r = Out()->Recording();
        return {r[r.size() - 2], r[r.size() - 1]};
    }
    int32_t DeviceVolume(ObjectNode* node) {
        // Starts at 1, which none of the expected attenuations (0 or below) equal, so an unwritten
        // result fails the comparison. The channel must have a buffer.
        int32_t v = 1;
        Ch(node).buffer->GetVolume(v);
        return v;
    }
};

TEST_F(SoundChannelTest, LevelTableMatchesWhatTheDevicePlays) {
    StartManual();
    PutFile("dc.wav", Pcm16Wav(Dc(kRate, kDc, kDc), 2, kRate));
    ObjectNode* node = MakeChannel("dc");
    LoadAndPlay(node, "dc.wav");
    // 300 and -5 are out of range; the expectation clamps them to 256 and 0, so the device must
    // clamp too.
    for (int32_t level : {256, 255, 200, 128, 64, 16, 2, 1, 0, 300, -5}) {
        PostSoundRequest(node, kSoundReqSetVolume, level);
        Turn();
        // Plays 480 frames after each change so the last recorded frame was mixed at the new
        // level.
        Play(480);
        const int32_t expect = HdB(std::clamp(level, 0, 256));
        EXPECT_EQ(DeviceVolume(node), expect) << level;
        EXPECT_EQ(LastFrame(), std::make_pair(Through(kDc, expect), Through(kDc, expect))) << level;
    }
    // Pins the truncation: -8428.8 must become -8428, not -8429.
    EXPECT_EQ(HdB(2), -8428);
}

TEST_F(SoundChannelTest, PanTableMatchesWhatTheDevicePlays) {
    StartManual();
    PutFile("dc.wav", Pcm16Wav(Dc(kRate, kDc, kDc), 2, kRate));
    ObjectNode* node = MakeChannel("dc");
    LoadAndPlay(node, "dc.wav");
    // Unlike the volume, an out-of-range pan (600, -1) is not clamped; it falls back to the
    // centre, 256.
    for (int32_t pan : {0, 1, 64, 128, 255, 256, 257, 384, 511, 512, 600, -1}) {
        PostSoundRequest(node, kSoundReqSetPan, pan);
        Turn();
        Play(480);
        const int32_t p = pan < 0 || pan > 512 ? 256 : pan;
        // Pans up to 256 map to HdB(p), 0 or below. Higher pans map to -HdB(512 - p), 0 or above.
        // Example: 384 gives -HdB(128) = 1204, so the left side is cut by 1204 and the right side
        // plays in full. 0 and 512 give -10000 and 10000, which silence one side completely.
        const int32_t devicePan = p <= 256 ? HdB(p) : -HdB(512 - p);
        // The device attenuates the side away from the pan.
        const int16_t left = Through(kDc, devicePan > 0 ? -devicePan : 0);
        const int16_t right = Through(kDc, devicePan < 0 ? devicePan : 0);
        EXPECT_EQ(LastFrame(), std::make_pair(left, right)) << pan;
    }
}

// A one-shot sound of 12000 frames lasts 12000 x 48000 / frequency output frames.
TEST_F(SoundChannelTest, PitchChangesTheRateTheDevicePlays) {
    StartManual();
    PutFile("dc.wav", Pcm16Wav(Dc(12000, kDc, kDc), 2, kRate));
    // 9999 is out of range and is expected to play at the centre pitch, 256.
    for (int32_t pitch : {0, 128, 256, 384, 512, 9999}) {
        // Each pitch gets its own channel. The previous one is stopped at the end of its round, so
        // only one channel plays at a time.
        ObjectNode* node = MakeChannel("p" + std::to_string(pitch));
        PostSoundLoad(node, "dc.wav");
        PostSoundRequest(node, kSoundReqSetPitch, pitch);
        PostSoundRequest(node, kSoundReqSetLoops, 1);
        PostSoundRequest(node, kSoundReqPlay, 0);
        Turn();
        Turn(1);
        // Counting starts from an empty recording after the start-up turns.
        Out()->ClearRecording();
        Play(2 * kRate);
        const int32_t p = pitch < 0 || pitch > 512 ? 256 : pitch;
        // Pitch 0 gives 24000 Hz, 256 gives 48000 Hz and 512 gives 72000 Hz; each step of 256
        // moves the frequency by 24000.
        const int64_t frequency = 48000 + (static_cast<int64_t>(p - 256) * 24000) / 256;
        const std::vector<int16_t> rec = Out()->Recording();
        size_t loud = 0;
        // The source is constant, so only frames still inside the sound hold kDc exactly. The
        // tolerance of 2 allows for the edges.
        for (size_t i = 0; i < rec.size(); i += 2)
            if (rec[i] == kDc) ++loud;
        // Example: pitch 0 gives 12000 x 48000 / 24000 = 24000 frames, and pitch 512 gives 8000
        // frames.
        const double expected = 12000.0 * 48000.0 / static_cast<double>(frequency);
        EXPECT_NEAR(static_cast<double>(loud), expected, 2.0) << pitch;
        PostSoundRequest(node, kSoundReqStop, 0);
        Turn();
    }
}

// The enabled byte of a leaf and the chain of group volumes act on both volume paths.
TEST_F(SoundChannelTest, GroupVolumeAndEnabledChain) {
    StartManual();
    PutFile("dc.wav", Pcm16Wav(Dc(kRate, kDc, kDc), 2, kRate));
    // The group is made with no source. The leaf is then created under it directly in the tree,
    // under the global lock, and given a WAV source.
    ObjectNode* group = MakeChannel("g", kSoundSourceNone, true);
    ObjectNode* node;
    {
        EngineLockGuard lock(kGlobalLock);
        node = CreateChildNode(g_SoundTree.root, "S0/g/a", false, 1);
        SoundChannelCtor(node)->sourceKind = kSoundSourceWav;
    }
    LoadAndPlay(node, "dc.wav");
    PostSoundRequest(group, kSoundReqSetVolume, 128);
    Turn();
    // Group 128 times leaf 256 gives an effective level of 128.
    EXPECT_EQ(DeviceVolume(node), HdB(128));
    PostSoundRequest(node, kSoundReqSetVolume, 128);
    Turn();
    // Both at 128 multiply to 128 x 128 / 256 = 64.
    EXPECT_EQ(DeviceVolume(node), HdB(64));
    {
        EngineLockGuard lock(kGlobalLock);
        // The enabled byte is written under the global lock, so the sound thread sees it only on
        // the next volume request.
        Ch(node).enabled = 0;
    }
    PostSoundRequest(node, kSoundReqSetVolume, 128);  // the leaf path
    Turn();
    EXPECT_EQ(DeviceVolume(node), -10000);
    {
        EngineLockGuard lock(kGlobalLock);
        Ch(node).enabled = 1;
    }
    PostSoundRequest(group, kSoundReqSetVolume, 256);  // the group path
    Turn();
    // With the leaf re-enabled and still at 128, the group at 256 gives 128.
    EXPECT_EQ(DeviceVolume(node), HdB(128));
    {
        EngineLockGuard lock(kGlobalLock);
        Ch(group).enabled = 0;
    }
    PostSoundRequest(group, kSoundReqSetVolume, 256);
    Turn();
    // A disabled group silences the leaf even though the leaf itself is enabled.
    EXPECT_EQ(DeviceVolume(node), -10000);
}

// ---- Fades ----

struct FadeCase {
    // One fade: start level, target level and duration in milliseconds.
    int32_t from, to, timeMs;
};

// level(t) = from + t x rate / 1024 with rate = (to - from) x 1024 / time, until the target.
int32_t FadeLevel(const FadeCase& c, int64_t t) {
    // The rate is the change per millisecond in 1/1024 units, truncated. A fade of 0 ms takes the
    // whole step at once. Example: 0 to 200 over 1000 ms gives 204800 / 1000 = 204.
    const int64_t rate = c.timeMs > 0 ? (static_cast<int64_t>(c.to - c.from) * 1024) / c.timeMs
                                      : static_cast<int64_t>(c.to - c.from) * 1024;
    // Integer division truncates toward zero. For 0 to 200, t = 1000 gives 204000 / 1024 = 199,
    // not yet 200. For 180 to 0 over 600 ms, the rate is -307 and t = 300 gives 180 - 89 = 91.
    int64_t level = c.from + t * rate / 1024;
    // The time limit ends fades that rounding keeps short of the target: 0 to 200 only reaches 200
    // at t = 1020, and a rate of 0 ends only once t passes timeMs. When the target equals the
    // start, the fade ends at once.
    const bool reached = (rate < 0 ? level <= c.to : level >= c.to) || t > c.timeMs;
    return static_cast<int32_t>(reached ? c.to : level);
}

TEST_F(SoundChannelTest, FadeInFollowsItsTimeline) {
    StartManual();
    PutFile("dc.wav", Pcm16Wav(Dc(kRate, kDc, kDc), 2, kRate));
    ObjectNode* node = MakeChannel("dc");
    PostSoundLoad(node, "dc.wav");
    PostSoundRequest(node, kSoundReqSetTarget, 200);
    // The value of the play request is the fade time; the target set just before is the level to
    // fade to.
    PostSoundRequest(node, kSoundReqPlay, 1000);
    Turn();
    const FadeCase c{0, 200, 1000};
    // Goes 100 ms past the fade's end to cover the final jump to the target.
    for (int64_t t = 20; t <= 1100; t += 20) {
        Turn(20);
        ASSERT_EQ(Ch(node).volume, FadeLevel(c, t)) << t;
        // The device attenuation must track the fade level on every step, not just at the end.
        ASSERT_EQ(DeviceVolume(node), HdB(FadeLevel(c, t))) << t;
    }
    EXPECT_EQ(Ch(node).state, kSoundAtTarget);
}

TEST_F(SoundChannelTest, FadeOutEndsIdleWithLevelsReset) {
    StartManual();
    PutFile("dc.wav", Pcm16Wav(Dc(kRate, kDc, kDc), 2, kRate));
    ObjectNode* node = MakeChannel("dc");
    LoadAndPlay(node, "dc.wav");
    PostSoundRequest(node, kSoundReqSetVolume, 180);
    PostSoundRequest(node, kSoundReqFadeOut, 600);
    Turn();
    EXPECT_EQ(Ch(node).state, kSoundFadingOut);
    const FadeCase c{180, 0, 600};
    for (int64_t t = 20; t < 600; t += 20) {
        // Here the device drives the turns: each Play of kTurnFrames is checked as 20 ms more of
        // the fade.
        Play(kTurnFrames);
        ASSERT_EQ(Ch(node).volume, FadeLevel(c, t)) << t;
    }
    // Two more turns past the 600 ms end let the fade-out finish and the channel release its data.
    Play(2 * kTurnFrames);
    EXPECT_EQ(Ch(node).state, kSoundIdle);
    // After a fade-out the level and target return to 256, and both the buffer and the file data
    // are freed.
    EXPECT_EQ(Ch(node).volume, 256);
    EXPECT_EQ(Ch(node).fadeTarget, 256);
    EXPECT_FALSE(Ch(node).buffer);
    EXPECT_FALSE(Ch(node).fileData);
}

// A small target over a long time rounds to a rate of 0; the fade still ends when its time is up.
TEST_F(SoundChannelTest, SlowFadeToSmallTargetFinishes) {
    StartManual();
    PutFile("dc.wav", Pcm16Wav(Dc(kRate, kDc, kDc), 2, kRate));
    ObjectNode* node = MakeChannel("dc");
    PostSoundLoad(node, "dc.wav");
    PostSoundRequest(node, kSoundReqSetTarget, 2);
    PostSoundRequest(node, kSoundReqPlay, 10000);
    Turn();
    // 2 x 1024 / 10000 truncates to 0, so the level stays 0 until the time runs out.
    EXPECT_EQ(Ch(node).fadeRate, 0);
    Turn(5000);
    EXPECT_EQ(Ch(node).state, kSoundFadingIn);
    // 5000 + 5001 = 10001 ms, past the 10000 ms fade, so the fade snaps to 2. That is -8428 in
    // hundredths of a decibel, as pinned above.
    Turn(5001);
    EXPECT_EQ(Ch(node).state, kSoundAtTarget);
    EXPECT_EQ(Ch(node).volume, 2);
    EXPECT_EQ(DeviceVolume(node), -8428);
}

// Time spent paused (own pause, a group's pause, the global pause) does not count toward a fade.
TEST_F(SoundChannelTest, PausedTimeDoesNotCountTowardAFade) {
    StartManual();
    PutFile("dc.wav", Pcm16Wav(Dc(kRate, kDc, kDc), 2, kRate));
    ObjectNode* group = MakeChannel("g", kSoundSourceNone, true);
    ObjectNode* node;
    {
        EngineLockGuard lock(kGlobalLock);
        node = CreateChildNode(g_SoundTree.root, "S0/g/a", false, 1);
        SoundChannelCtor(node)->sourceKind = kSoundSourceWav;
    }
    // Static, so the capture-less lambda can read it. The second field of the inputs is the one
    // toggled below; setting it to true drives g_SoundPaused to 1.
    static bool inactive = false;
    SetSoundPauseInputSource([] { return SoundPauseInputs{true, inactive, true}; });
    PostSoundLoad(node, "dc.wav");
    PostSoundRequest(node, kSoundReqPlay, 1000);
    Turn();
    const FadeCase c{0, 256, 1000};
    Turn(200);
    // 200 ms at a rate of 256 x 1024 / 1000 = 262 gives 52400 / 1024 = 51.
    EXPECT_EQ(Ch(node).volume, FadeLevel(c, 200));

    // The same check is made twice: first the channel pauses itself, then its group pauses it.
    for (ObjectNode* pausing : {node, group}) {
        PostSoundRequest(pausing, kSoundReqPause, 1);
        Turn();
        EXPECT_TRUE(Ch(node).held);
        // 3000 ms of turns while held must leave the level where it was.
        for (int i = 0; i < 10; ++i) Turn(300);
        EXPECT_EQ(Ch(node).volume, FadeLevel(c, 200));
        PostSoundRequest(pausing, kSoundReqPause, 0);
        Turn();
        EXPECT_FALSE(Ch(node).held);
        EXPECT_EQ(Ch(node).volume, FadeLevel(c, 200));
    }
    inactive = true;
    Turn();
    EXPECT_EQ(g_SoundPaused, 1);
    EXPECT_TRUE(Ch(node).held);
    Turn(3000);
    inactive = false;
    Turn();
    EXPECT_EQ(g_SoundPaused, 0);
    EXPECT_FALSE(Ch(node).held);
    Turn(100);
    // Only 200 + 100 ms count. The 3000 ms under the global pause are excluded, so the level is
    // 300 x 262 / 1024 = 76.
    EXPECT_EQ(Ch(node).volume, FadeLevel(c, 300));
}

// ---- Pause and resume ----

TEST_F(SoundChannelTest, PauseAndResumeKeepThePosition) {
    StartManual();
    // Every frame is distinct, so a resume at the wrong position shows as a mismatch.
    const std::vector<int16_t> src = DistinctStereo(2 * kRate);
    PutFile("a.wav", Pcm16Wav(src, 2, kRate));
    ObjectNode* node = MakeChannel("a");
    LoadAndPlay(node, "a.wav", 1);
    Play(14400);  // 300 ms
    PostSoundRequest(node, kSoundReqPause, 1);
    Turn();
    EXPECT_TRUE(Ch(node).held);
    // Pausing releases the device buffer but keeps the byte position.
    EXPECT_FALSE(Ch(node).buffer);
    // 14400 frames of 16-bit stereo at 4 bytes a frame.
    EXPECT_EQ(Ch(node).bytesPlayed, 14400 * 4);
    Play(kRate);  // silence while paused
    PostSoundRequest(node, kSoundReqPause, 0);
    Turn();
    EXPECT_FALSE(Ch(node).held);
    Play(kRate);
    const std::vector<int16_t> rec = Out()->Recording();
    // The recording holds 14400 played frames, then kRate frames of silence, then kRate resumed
    // frames.
    ASSERT_EQ(rec.size(), 2u * (14400 + 2 * kRate));
    EXPECT_EQ(Frames(rec, 0, 14400), Frames(src, 0, 14400));
    EXPECT_EQ(Frames(rec, 14400, kRate), std::vector<int16_t>(2 * kRate, 0));
    // Resumption continues at frame 14400, not at the start of the file.
    EXPECT_EQ(Frames(rec, 14400 + kRate, kRate), Frames(src, 14400, kRate));
}

// A channel started while its group is paused, or under the global pause, waits with it.
TEST_F(SoundChannelTest, ChannelStartedUnderAPauseIsHeld) {
    StartManual();
    PutFile("dc.wav", Pcm16Wav(Dc(kRate, kDc, kDc), 2, kRate));
    ObjectNode* group = MakeChannel("g", kSoundSourceNone, true);
    ObjectNode* node;
    {
        EngineLockGuard lock(kGlobalLock);
        node = CreateChildNode(g_SoundTree.root, "S0/g/a", false, 1);
        SoundChannelCtor(node)->sourceKind = kSoundSourceWav;
    }
    // The group pause, load and play are all posted before a single turn, so the play runs while
    // the group is already paused.
    PostSoundRequest(group, kSoundReqPause, 1);
    PostSoundLoad(node, "dc.wav");
    PostSoundRequest(node, kSoundReqPlay, 0);
    Turn();
    EXPECT_TRUE(Ch(node).held);
    EXPECT_FALSE(Ch(node).buffer);
    PostSoundRequest(group, kSoundReqPause, 0);
    Turn();
    EXPECT_FALSE(Ch(node).held);
    Turn(1);
    Play(480);
    // Play 0 has no fade, so once released the leaf plays at full level.
    EXPECT_EQ(LastFrame(), std::make_pair(kDc, kDc));
}

// A WAV converted to PCM at load (here mu-law) resumes from its kept PCM.
TEST_F(SoundChannelTest, ConvertedWavResumes) {
    StartManual();
    wavtest::Fmt f;
    f.tag = 7;  // mu-law
    f.channels = 1;
    f.rate = kRate;
    f.bits = 8;
    f.blockAlign = 1;
    // Every byte is the same, so every decoded frame is identical. The frame after the resume must
    // therefore equal the one before the pause.
    std::vector<uint8_t> data(kRate, 0x8F);
    PutFile("u.wav", wavtest::Wav(f, data));
    ObjectNode* node = MakeChannel("u");
    LoadAndPlay(node, "u.wav", 1);
    EXPECT_EQ(Ch(node).dataKind, kSoundDataWavConverted);
    Play(4800);
    const auto before = LastFrame();
    // A non-zero frame shows that the conversion produced sound, not silence.
    EXPECT_NE(before.first, 0);
    PostSoundRequest(node, kSoundReqPause, 1);
    Turn();
    PostSoundRequest(node, kSoundReqPause, 0);
    Turn();
    EXPECT_FALSE(Ch(node).held);
    // Resuming recreates the buffer from the converted PCM that was kept.
    ASSERT_TRUE(Ch(node).buffer);
    Play(480);
    EXPECT_EQ(LastFrame(), before);
}

// A 24-bit stereo WAV in the extensible header, as current editors write it, plays as 16-bit PCM
// rounded from its samples.
TEST_F(SoundChannelTest, TwentyFourBitExtensibleWavPlays) {
    StartManual();
    wavtest::Fmt f;
    f.tag = 0xFFFE;
    f.channels = 2;
    f.rate = kRate;
    f.bits = 24;
    f.blockAlign = 6;
    wavtest::Bytes extra;
    extra.u16(24).u32(3).u16(1).u16(0).u32(0x00100000).u32(0xAA000080).u32(0x719B3800);
    f.extra = extra.v;
    // One positive and one negative value, with low bytes chosen so that rounding to 16 bits goes
    // in a visible direction for each.
    const int32_t left = 0x123480, right = -0x2345FF;
    wavtest::Bytes data;
    for (uint32_t i = 0; i < kRate; ++i) {
        for (int32_t v : {left, right}) {
            // Each sample is written as three little-endian bytes; for the negative value these
            // are the low 24 bits of its two's complement.
            data.v.push_back(static_cast<uint8_t>(v));
            data.v.push_back(static_cast<uint8_t>(v >> 8));
            data.v.push_back(static_cast<uint8_t>(v >> 16));
        }
    }
    PutFile("w24.wav", wavtest::Wav(f, data.v));
    ObjectNode* node = MakeChannel("w24");
    LoadAndPlay(node, "w24.wav", 1);
    EXPECT_EQ(Ch(node).dataKind, kSoundDataWavConverted);
    // kRate frames at kRate frames per second give 1000 ms.
    EXPECT_EQ(Ch(node).lengthMs, 1000);
    Play(4800);
    // 0x123480 / 256 = 0x1234.5 rounds up; -0x2345FF / 256 = -0x2345.FF rounds to -0x2346.
    EXPECT_EQ(LastFrame(), std::make_pair(int16_t{0x1235}, int16_t{-0x2346}));
}

// ---- Loading ----

TEST_F(SoundChannelTest, MalformedWavLeavesTheChannelUsable) {
    StartManual();
    using namespace wavtest;
    const std::vector<int16_t> good = Dc(kRate / 2, kDc, kDc);
    PutFile("good.wav", Pcm16Wav(good, 2, kRate));
    Fmt pcm;
    pcm.channels = 2;
    pcm.rate = kRate;
    pcm.blockAlign = 4;
    const std::vector<uint8_t> pcmData(4000, 0x11);
    std::vector<uint8_t> longData = Wav(pcm, pcmData);
    // Writes into the data chunk's size field, which sits just before the 4000 data bytes.
    longData[longData.size() - 4000 - 4] = 0xFF;  // the data chunk claims more than the file holds
    longData[longData.size() - 4000 - 3] = 0xFF;
    Fmt bits24 = pcm;
    bits24.bits = 24;
    bits24.blockAlign = 6;
    Fmt noChannels = pcm;
    noChannels.channels = 0;
    Fmt zeroRate = pcm;
    zeroRate.rate = 0;
    Fmt adpcm;
    adpcm.tag = 2;
    adpcm.channels = 1;
    adpcm.rate = 22050;
    adpcm.blockAlign = 256;
    adpcm.bits = 4;
    adpcm.extra = {0xF4, 0x01, 0x07, 0x00};  // frames per block, then 7 coefficients that are not there
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"short", {'R', 'I', 'F', 'F', 4}},
        {"not wave", Riff({}) /* fixed below */},
        {"no fmt", Riff(Bytes().chunk("data", pcmData).v)},
        {"short fmt", Riff(Bytes().chunk("fmt ", std::vector<uint8_t>(6, 1)).chunk("data", pcmData).v)},
        {"no data", Riff(Bytes().chunk("fmt ", FmtBody(pcm)).v)},
        {"data too long", longData},
        {"24 bits", Wav(bits24, pcmData)},
        {"no channels", Wav(noChannels, pcmData)},
        {"zero rate", Wav(zeroRate, pcmData)},
        {"adpcm without coefficients", Wav(adpcm, pcmData)},
        {"huge chunk", Riff(Bytes().chunk("fmt ", FmtBody(pcm)).tag("data").u32(0xFFFFFFF0u).v)},
        {"ogg garbage as wav", {'O', 'g', 'g', 'S', 0, 2, 0, 0}},
    };
    ObjectNode* node = MakeChannel("x");
    // Each pair is copied, so the fix-up below edits a copy, not the table.
    for (auto [label, bytes] : cases) {
        if (std::string(label) == "not wave") {
            bytes = Riff({});
            // Byte 8 is the first byte of the form type after "RIFF" and the size field; 'A' stops
            // it from reading as WAVE.
            bytes[8] = 'A';
        }
        SCOPED_TRACE(label);
        PutFile("bad.wav", bytes);
        PostSoundLoad(node, "bad.wav");
        PostSoundRequest(node, kSoundReqPlay, 0);
        Turn();
        // Plays whether or not the load succeeded; the only requirement is that nothing breaks.
        Play(4 * kTurnFrames);
        // Whatever happened, the same channel plays a good file afterwards.
        PostSoundRequest(node, kSoundReqStop, 0);
        Turn();
        ASSERT_EQ(Ch(node).state, kSoundIdle);
        LoadAndPlay(node, "good.wav");
        // The good file has no fade, so it reaches its target on the first turn.
        ASSERT_EQ(Ch(node).state, kSoundAtTarget);
        Play(480);
        ASSERT_EQ(LastFrame(), std::make_pair(kDc, kDc));
        PostSoundRequest(node, kSoundReqStop, 0);
        Turn();
    }
}

TEST_F(SoundChannelTest, MalformedOggLeavesTheChannelUsable) {
    StartManual();
    const std::vector<uint8_t> ogg = EncodeOggVorbis(ToneStereo(kRate / 2, kRate), 2, kRate, 0.2f);
    PutFile("good.ogg", ogg);
    std::vector<uint8_t> damaged = ogg;
    // Flips 200 bytes in the middle of the stream.
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 200; ++i) damaged[i] ^= 0x5A;
    std::vector<uint8_t> cut(ogg.begin(), ogg.begin() + static_cast<long>(ogg.size() * 2 / 3));
    std::vector<uint8_t> headerOnly(ogg.begin(), ogg.begin() + 60);
    ObjectNode* node = MakeChannel("o", kSoundSourceOgg);
    // Damaged, cut to two thirds, the first 60 bytes only, empty, and 5000 copies of a single
    // byte.
    for (const auto& bytes : {damaged, cut, headerOnly, std::vector<uint8_t>{}, std::vector<uint8_t>(5000, 0x4F)}) {
        PutFile("bad.ogg", bytes);
        PostSoundLoad(node, "bad.ogg");
        PostSoundRequest(node, kSoundReqSetLoops, 0);
        PostSoundRequest(node, kSoundReqPlay, 0);
        Turn();
        Play(2 * kRate);
        PostSoundRequest(node, kSoundReqStop, 0);
        Turn();
        ASSERT_EQ(Ch(node).state, kSoundIdle);
        LoadAndPlay(node, "good.ogg");
        ASSERT_EQ(Ch(node).state, kSoundAtTarget);
        PostSoundRequest(node, kSoundReqStop, 0);
        Turn();
    }
}

// A page missing from the middle of the stream is a hole: the fill reads on past it.
TEST_F(SoundChannelTest, OggHoleIsReadPast) {
    StartManual();
    std::vector<uint8_t> ogg = EncodeOggVorbis(ToneStereo(4 * kRate, kRate), 2, kRate, 0.2f);
    std::vector<size_t> pages;
    // Records every offset where the four capture bytes appear.
    for (size_t i = 0; i + 4 <= ogg.size(); ++i)
        if (std::memcmp(&ogg[i], "OggS", 4) == 0) pages.push_back(i);
    // At least 4 are needed so that k + 1 is a valid index and the removed page is not the first.
    ASSERT_GE(pages.size(), 4u);
    const size_t k = pages.size() / 2;
    // Removes page k through to the start of page k + 1, leaving the rest of the stream intact.
    ogg.erase(ogg.begin() + static_cast<long>(pages[k]), ogg.begin() + static_cast<long>(pages[k + 1]));
    PutFile("holed.ogg", ogg);
    ObjectNode* node = MakeChannel("o", kSoundSourceOgg);
    LoadAndPlay(node, "holed.ogg", 1);
    bool ended = false;
    for (int i = 0; i < 150; ++i) {
        Play(kTurnFrames);
        // Once the source reports an end, the flag stays set for the rest of the loop.
        ended = ended || Ch(node).sourceEnded;
    }
    EXPECT_FALSE(ended);
    // Sound on both sides of the missing page.
    const std::vector<int16_t> rec = Out()->Recording();
    auto loud = [&](size_t fromFrame, size_t frames) {
        size_t n = 0;
        // Counts non-zero samples in a span of frames, both sides together.
        for (size_t i = 2 * fromFrame; i < 2 * (fromFrame + frames); ++i) n += rec[i] != 0;
        return n;
    };
    EXPECT_GT(loud(0, kRate / 2), kRate / 4);
    // More than a quarter of the span's samples must be non-zero, both in the first half second
    // and from 2 s on, past the removed page.
    EXPECT_GT(loud(2 * kRate, kRate / 2), kRate / 4);
}

// A load that fails keeps nothing; a missing file leaves the channel idle and silent.
TEST_F(SoundChannelTest, FailedLoadReleasesItsData) {
    StartManual();
    // A RIFF WAVE header with a zero size and no chunks at all.
    PutFile("bad.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    ObjectNode* node = MakeChannel("x");
    PostSoundLoad(node, "bad.wav");
    Turn();
    EXPECT_EQ(Ch(node).state, kSoundIdle);
    EXPECT_FALSE(Ch(node).fileData);
    // The carry buffer is also left unallocated after the failure.
    EXPECT_FALSE(Ch(node).carryBuffer);
    PostSoundLoad(node, "missing.wav");
    PostSoundRequest(node, kSoundReqPlay, 0);
    Turn();
    EXPECT_EQ(Ch(node).state, kSoundIdle);
}

// A replay from "loaded" after an earlier sound starts clean.
TEST_F(SoundChannelTest, ReplayStartsClean) {
    StartManual();
    const std::vector<int16_t> src = DistinctStereo(kRate);
    PutFile("a.wav", Pcm16Wav(src, 2, kRate));
    ObjectNode* node = MakeChannel("a");
    // The channel is stopped partway through the leading silence, so a dirty replay would show
    // leftover silence or a shifted start.
    LoadAndPlay(node, "a.wav", 0, {-2000, {}, {}});
    Play(1234);  // stopped with most of the leading silence still to come
    PostSoundRequest(node, kSoundReqStop, 0);
    Turn();
    PostSoundLoad(node, "a.wav");
    Turn();
    EXPECT_EQ(Ch(node).state, kSoundLoaded);
    // Moves the device on by an amount unrelated to the earlier play, so the new start cannot line
    // up with it by chance.
    Out()->Advance(777);
    PostSoundRequest(node, kSoundReqPlay, 0);
    Turn();
    Turn(1);
    Out()->ClearRecording();
    Play(kRate / 2);
    // The half second after the replay must match the source exactly from frame 0.
    EXPECT_EQ(Out()->Recording(), Frames(src, 0, kRate / 2));
}

TEST_F(SoundChannelTest, RootChannelPlaysSilenceAtLevelTwo) {
    StartManual();
    ObjectNode* root = FindNode(g_SoundTree.root, "ROOT", kFindLeaf);
    ASSERT_NE(root, nullptr);
    // One turn of 1 ms is enough for ROOT to be playing at its target.
    Turn(1);
    EXPECT_EQ(Ch(root).state, kSoundAtTarget);
    EXPECT_EQ(Ch(root).volume, 2);
    EXPECT_EQ(Ch(root).format.samplesPerSec, 8000u);
    EXPECT_EQ(Ch(root).lengthMs, 500);
    // Three seconds is far past ROOT's 500 ms length; its state still shows the target.
    Play(3 * kRate);
    EXPECT_EQ(Ch(root).state, kSoundAtTarget);
    const std::vector<int16_t> rec = Out()->Recording();
    // Every recorded sample is zero: ROOT's sound adds nothing audible.
    EXPECT_TRUE(std::all_of(rec.begin(), rec.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(SoundChannelTest, PeaksReadTheSampleUnderThePlayCursor) {
    StartManual();
    PutFile("st.wav", Pcm16Wav(Dc(kRate, -1234, 567), 2, kRate));
    // 8-bit PCM is unsigned around 0x80, so each sample is +77.
    std::vector<uint8_t> mono(kRate, 0x80 + 77);
    wavtest::Fmt f;
    f.channels = 1;
    f.rate = kRate;
    f.bits = 8;
    f.blockAlign = 1;
    PutFile("mono.wav", wavtest::Wav(f, mono));
    ObjectNode* st = MakeChannel("st");
    ObjectNode* mn = MakeChannel("mn");
    LoadAndPlay(st, "st.wav");
    LoadAndPlay(mn, "mono.wav");
    Play(480);
    // Peaks are magnitudes, so -1234 reads as 1234.
    EXPECT_EQ(ChannelPeakLeft(Ch(st)), 1234);
    EXPECT_EQ(ChannelPeakRight(Ch(st)), 567);
    // A mono source reports the same peak on both sides.
    EXPECT_EQ(ChannelPeakLeft(Ch(mn)), 77);
    EXPECT_EQ(ChannelPeakRight(Ch(mn)), 77);
    PostSoundRequest(st, kSoundReqStop, 0);
    Turn();
    // A stopped channel reports -1.
    EXPECT_EQ(ChannelPeakLeft(Ch(st)), -1);
}

}  // namespace

namespace {
// Positions are 64-bit: a seek more than 2 GiB into the PCM lands there instead of wrapping or
// sticking at the 32-bit limit. (Only positions are computed; no bytes are read.)
TEST(SoundChannelPositions, SeeksPastTwoGibibytesKeepTheirPosition) {
    SoundChannel ch;
    ch.dataKind = kSoundDataWavPcm;
    ch.format.blockAlign = 4;
    // 44100 frames x 4 bytes.
    ch.bytesPerSecond = 176400;  // 44.1 kHz, 16-bit stereo
    ch.pcmSize = size_t{5} << 30;
    // 5 GiB gives about 30.4 million ms, so the seek below lands inside the data.
    ch.lengthMs = static_cast<int64_t>(ch.pcmSize) * 1000 / ch.bytesPerSecond;
    // 20,000,000 ms x 176.4 bytes/ms = 3,528,000,000. That is above the signed 32-bit maximum of
    // 2,147,483,647, and it is a multiple of the 4-byte block.
    const int32_t ms = 20'000'000;  // 3,528,000,000 bytes in
    ASSERT_EQ(SeekChannel(ch, ms), 0);
    EXPECT_EQ(ch.sourcePosition, int64_t{3'528'000'000});
    EXPECT_EQ(ch.streamPosition, int64_t{3'528'000'000});
}
}  // namespace
