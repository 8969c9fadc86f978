/*
 * Tests for the sound device layer, run mostly against the null backend, whose output mixes only
 * when the test advances it and records the mix as interleaved 16-bit stereo at 48 kHz. The
 * helpers build a PCM format, a device and a buffer, and fill buffers through Lock/Unlock. A
 * typical test creates a buffer, writes it, plays it, advances the null output by a number of
 * output frames, and compares the recording with samples worked out by hand. The recording
 * collects output from every buffer until ClearRecording is called, so tests that reuse one device
 * clear it and drop the earlier buffer between parts. The Fault and Sdl backends get their own
 * tests for create results, blocking, WAV output and a real output thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

#include "env_override.h"
#include "platform/sound/sound_device.h"

namespace {

// The flags buffers are created with unless a test passes others; the volume, pan and frequency
// tests depend on them, since a buffer made with flags 0 refuses those setters with
// DSERR_CONTROLUNAVAIL.
constexpr uint32_t kEngineFlags = 0x180E8;  // what the sound channels create their buffers with

// Derives blockAlign and avgBytesPerSec from the other three fields, e.g. 2 channels of 16 bits at
// 48000 Hz give blockAlign 4 and 192000 bytes per second; a caller may overwrite blockAlign
// afterwards to build a format that does not match.
SoundPcmFormat Pcm(uint16_t channels, uint16_t bits, uint32_t rate) {
    SoundPcmFormat f;
    f.channels = channels;
    f.bitsPerSample = bits;
    f.samplesPerSec = rate;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void; on failure the returned pointer is whatever CreateSoundDevice left in dev.
std::unique_ptr<SoundDevice> NullDevice(NullSoundOptions options = {}) {
    SoundDeviceConfig config;
    config.backend = SoundBackendKind::Null;
    config.null = std::move(options);
    std::unique_ptr<SoundDevice> dev;
    EXPECT_EQ(CreateSoundDevice(config, dev), DS_OK);
    return dev;
}

// The size is given in frames and turned into bytes, so 100 stereo 16-bit frames make a 400-byte
// buffer.
std::unique_ptr<SoundBuffer> MakeBuffer(SoundDevice& dev, const SoundPcmFormat& format, uint32_t frames,
                                        uint32_t flags = kEngineFlags) {
    SoundBufferDesc desc;
    desc.flags = flags;
    desc.format = format;
    desc.bufferBytes = frames * format.blockAlign;
    std::unique_ptr<SoundBuffer> buf;
    EXPECT_EQ(dev.CreateSoundBuffer(desc, buf), DS_OK);
    return buf;
}

// Writes bytes at `offset` through Lock/Unlock (wrapping like any caller would).
void Write(SoundBuffer& buf, uint32_t offset, const std::vector<uint8_t>& bytes) {
    // When the range runs past the end of the buffer, Lock splits it in two spans; the bytes fill
    // the first span and then continue into the second, and the same spans go back to Unlock.
    SoundLockSpans spans;
    ASSERT_EQ(buf.Lock(offset, static_cast<uint32_t>(bytes.size()), spans), DS_OK);
    std::memcpy(spans.first.data(), bytes.data(), spans.first.size());
    if (!spans.second.empty()) std::memcpy(spans.second.data(), bytes.data() + spans.first.size(), spans.second.size());
    ASSERT_EQ(buf.Unlock(spans), DS_OK);
}

// Little-endian, low byte first: -2 (0xFFFE) becomes FE FF.
std::vector<uint8_t> Le16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    for (int16_t s : samples) {
        out.push_back(static_cast<uint8_t>(s));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return out;
}

// Deterministic full-range samples, including both extremes.
std::vector<int16_t> NoiseSamples(size_t n, uint32_t seed) {
    std::vector<int16_t> out(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        // A linear congruential step; its top 16 bits become the sample, so the output covers the
        // whole int16 range and depends only on the seed.
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<int16_t>(x >> 16);
    }
    // The first two samples are forced to the extremes, but only when there are more than two, so
    // the conversions are also checked at -32768 and 32767.
    if (n > 2) {
        out[0] = -32768;
        out[1] = 32767;
    }
    return out;
}


// The process id in the name keeps test processes that run at the same time from sharing one file.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name)).string();
}

}  // namespace

// At unity gain and 48 kHz no rounding takes place, so the recording must equal the input exactly:
// stereo as written, mono copied to both channels, and 8-bit unsigned bytes widened to 16 bits.
TEST(SoundDevice, UnityGainAtNativeRateRecordsBitExact) {
    auto dev = NullDevice();
    const uint32_t frames = 4800;

    auto stereo = MakeBuffer(*dev, Pcm(2, 16, 48000), frames);
    const std::vector<int16_t> samples = NoiseSamples(frames * 2, 7);
    Write(*stereo, 0, Le16(samples));
    ASSERT_EQ(stereo->Play(DSBPLAY_LOOPING), DS_OK);
    dev->nullOutput()->Advance(frames);
    EXPECT_EQ(dev->nullOutput()->Recording(), samples);
    stereo.reset();

    dev->nullOutput()->ClearRecording();
    auto mono = MakeBuffer(*dev, Pcm(1, 16, 48000), frames);
    const std::vector<int16_t> monoSamples = NoiseSamples(frames, 11);
    Write(*mono, 0, Le16(monoSamples));
    mono->Play(DSBPLAY_LOOPING);
    dev->nullOutput()->Advance(frames);
    std::vector<int16_t> want;
    for (int16_t s : monoSamples) want.insert(want.end(), {s, s});
    EXPECT_EQ(dev->nullOutput()->Recording(), want);
    mono.reset();

    dev->nullOutput()->ClearRecording();
    auto eight = MakeBuffer(*dev, Pcm(2, 8, 48000), 256);
    std::vector<uint8_t> bytes(512);
    // i * 37 wraps through many different byte values; the cast keeps the low 8 bits.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
    Write(*eight, 0, bytes);
    eight->Play(DSBPLAY_LOOPING);
    dev->nullOutput()->Advance(256);
    want.clear();
    // Centres the unsigned byte and scales it: 0x80 becomes 0, 0x00 becomes -32768, and 0xFF
    // becomes 32512.
    for (uint8_t b : bytes) want.push_back(static_cast<int16_t>((b - 128) * 256));
    EXPECT_EQ(dev->nullOutput()->Recording(), want);
}

// A new buffer holds its format's silence: 0x80 bytes for 8 bits and zeros for 16 bits. Playing
// both for 3000 frames gives 6000 zero samples.
TEST(SoundDevice, NewBuffersPlaySilence) {
    auto dev = NullDevice();
    auto eight = MakeBuffer(*dev, Pcm(1, 8, 22050), 1000);
    auto sixteen = MakeBuffer(*dev, Pcm(2, 16, 44100), 1000);
    SoundLockSpans spans;
    ASSERT_EQ(eight->Lock(0, 0, spans, DSBLOCK_ENTIREBUFFER), DS_OK);
    for (uint8_t b : spans.first) ASSERT_EQ(b, 0x80);
    // Unlock with empty spans releases the lock and commits no bytes.
    eight->Unlock({});
    eight->Play(DSBPLAY_LOOPING);
    sixteen->Play(DSBPLAY_LOOPING);
    dev->nullOutput()->Advance(3000);
    const std::vector<int16_t> rec = dev->nullOutput()->Recording();
    ASSERT_EQ(rec.size(), 6000u);
    for (int16_t s : rec) ASSERT_EQ(s, 0);
}

// Volume and pan are in hundredths of a decibel, so the gain is 10^(hdB/2000): -600 gives about
// 0.501, which turns the level 20000 into about 10024. Pan lowers only the far side: a positive
// pan scales the left channel by amp(-pan), a negative pan scales the right by amp(pan). The
// tolerance of 1 allows for rounding.
TEST(SoundDevice, VolumeAndPanFollowTheDecibelFormula) {
    auto dev = NullDevice();
    const int16_t level = 20000;
    struct Case { int32_t volume; int32_t pan; };
    const Case cases[] = {
        {0, 0},      {-1, 0},       {-100, 0},    {-600, 0},     {-2000, 0},     {-5000, 0},
        {-9999, 0},  {-10000, 0},   {0, -10000},  {0, -5000},    {0, -600},      {0, 600},
        {0, 5000},   {0, 10000},    {-300, -1200}, {-300, 2500}, {-10000, 3000}, {-8428, 0},
    };
    auto amp = [](int32_t hdB) { return hdB <= -10000 ? 0.0 : std::pow(10.0, hdB / 2000.0); };
    for (const Case& c : cases) {
        // A new buffer each case; the one from the case before is destroyed when the loop body
        // ends, so only one voice is heard.
        auto buf = MakeBuffer(*dev, Pcm(1, 16, 48000), 64);
        Write(*buf, 0, Le16(std::vector<int16_t>(64, level)));
        ASSERT_EQ(buf->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(buf->SetPan(c.pan), DS_OK);
        buf->Play(DSBPLAY_LOOPING);
        // The recording is cleared after Play so that only these 64 frames are compared.
        dev->nullOutput()->ClearRecording();
        dev->nullOutput()->Advance(64);
        const std::vector<int16_t> rec = dev->nullOutput()->Recording();
        const double left = level * amp(c.volume) * (c.pan > 0 ? amp(-c.pan) : 1.0);
        const double right = level * amp(c.volume) * (c.pan < 0 ? amp(c.pan) : 1.0);
        for (size_t i = 0; i < rec.size(); i += 2) {
            ASSERT_NEAR(rec[i], left, 1.0) << c.volume << " " << c.pan;
            ASSERT_NEAR(rec[i + 1], right, 1.0) << c.volume << " " << c.pan;
            // The extremes are exactly silent, not merely -100 dB.
            if (c.volume == -10000 || c.pan == 10000) {
                ASSERT_EQ(rec[i], 0);
            }
            if (c.volume == -10000 || c.pan == -10000) {
                ASSERT_EQ(rec[i + 1], 0);
            }
        }
        // Starting at 1 rather than 0, so a getter that writes nothing fails the checks for a
        // volume or pan of 0.
        int32_t v = 1, p = 1;
        buf->GetVolume(v);
        buf->GetPan(p);
        EXPECT_EQ(v, c.volume);
        EXPECT_EQ(p, c.pan);
    }
}

// A mono voice goes to both sides and adds to the stereo voice: left 30000 + 5000 = 35000 clips to
// 32767, while right 30000 - 12345 = 17655 stays in range.
TEST(SoundDevice, VoicesSumAndClip) {
    auto dev = NullDevice();
    auto a = MakeBuffer(*dev, Pcm(1, 16, 48000), 16);
    auto b = MakeBuffer(*dev, Pcm(2, 16, 48000), 16);
    Write(*a, 0, Le16(std::vector<int16_t>(16, 30000)));
    std::vector<int16_t> bs;
    for (int i = 0; i < 16; ++i) bs.insert(bs.end(), {int16_t(5000), int16_t(-12345)});
    Write(*b, 0, Le16(bs));
    a->Play(DSBPLAY_LOOPING);
    b->Play(DSBPLAY_LOOPING);
    dev->nullOutput()->Advance(16);
    const std::vector<int16_t> rec = dev->nullOutput()->Recording();
    for (size_t i = 0; i < 32; i += 2) {
        ASSERT_EQ(rec[i], 32767);                 // 35000 clips
        ASSERT_EQ(rec[i + 1], 30000 - 12345);
    }
}

// The buffer's format rate is 44100, but SetFrequency sets the rate it is read at: output frame i,
// at 48 kHz, takes source position i * rate / 48000 and interpolates between the two frames around
// it. At 24000 Hz frame 1 sits at 0.5, halfway between -15000 and -14990, giving -14995. At 200000
// Hz the 2000 output frames cover about 8333 source frames, which wrap the 3000-frame loop more
// than twice.
TEST(SoundDevice, FrequencyResamplesByLinearInterpolation) {
    const uint32_t frames = 3000;
    std::vector<int16_t> ramp(frames);
    for (uint32_t i = 0; i < frames; ++i) ramp[i] = static_cast<int16_t>(-15000 + static_cast<int>(i) * 10);
    const uint32_t rates[] = {100, 8000, 11025, 22050, 24000, 44100, 47999, 48000, 48001, 96000, 200000};
    for (uint32_t rate : rates) {
        // A fresh device for each rate, so each run starts at output frame 0 with an empty
        // recording.
        auto dev = NullDevice();
        auto buf = MakeBuffer(*dev, Pcm(1, 16, 44100), frames);
        Write(*buf, 0, Le16(ramp));
        ASSERT_EQ(buf->SetFrequency(rate), DS_OK);
        buf->Play(DSBPLAY_LOOPING);
        const uint32_t out = 2000;
        dev->nullOutput()->Advance(out);
        const std::vector<int16_t> rec = dev->nullOutput()->Recording();
        for (uint32_t i = 0; i < out; ++i) {
            const double pos = static_cast<double>(i) * rate / 48000.0;
            const double whole = std::floor(pos);
            const double frac = pos - whole;
            const uint64_t k = static_cast<uint64_t>(whole) % frames;
            const double s0 = ramp[k];
            const double s1 = ramp[(k + 1) % frames];  // looping: the frame after the last is the first
            const double want = s0 + (s1 - s0) * frac;
            ASSERT_NEAR(rec[2 * i], want, 1.0) << "rate " << rate << " frame " << i;
            ASSERT_EQ(rec[2 * i], rec[2 * i + 1]);
        }
        uint32_t hz = 0;
        buf->GetFrequency(hz);
        EXPECT_EQ(hz, rate);
        // DSBFREQUENCY_ORIGINAL returns the buffer to the rate in its format, 44100.
        buf->SetFrequency(DSBFREQUENCY_ORIGINAL);
        buf->GetFrequency(hz);
        EXPECT_EQ(hz, 44100u);
    }
}

// 2500 output frames over a 1000-frame looping buffer repeat it two and a half times, leaving the
// cursor at frame 500, that is 2000 bytes. A buffer played with flags 0 sounds its 1000 frames
// once, gives silence for the other 700, then reports a status of 0 and a cursor back at 0.
TEST(SoundDevice, LoopingWrapsAndOneShotStopsAtTheEnd) {
    auto dev = NullDevice();
    const uint32_t frames = 1000;
    const std::vector<int16_t> samples = NoiseSamples(frames * 2, 3);
    auto loop = MakeBuffer(*dev, Pcm(2, 16, 48000), frames);
    Write(*loop, 0, Le16(samples));
    loop->Play(DSBPLAY_LOOPING);
    dev->nullOutput()->Advance(2500);
    std::vector<int16_t> rec = dev->nullOutput()->Recording();
    ASSERT_EQ(rec.size(), 5000u);
    for (size_t i = 0; i < rec.size(); ++i) ASSERT_EQ(rec[i], samples[i % samples.size()]) << i;
    uint32_t play = 1, write = 1, status = 0;
    loop->GetCurrentPosition(&play, &write);
    EXPECT_EQ(write, 500u * 4);
    EXPECT_EQ(play, write);  // nothing is queued behind the null output
    loop->GetStatus(status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    loop.reset();

    dev->nullOutput()->ClearRecording();
    auto once = MakeBuffer(*dev, Pcm(2, 16, 48000), frames);
    Write(*once, 0, Le16(samples));
    once->Play(0);
    dev->nullOutput()->Advance(1700);
    rec = dev->nullOutput()->Recording();
    for (size_t i = 0; i < rec.size(); ++i) ASSERT_EQ(rec[i], i < samples.size() ? samples[i] : 0) << i;
    once->GetStatus(status);
    EXPECT_EQ(status, 0u);
    once->GetCurrentPosition(&play, &write);
    EXPECT_EQ(write, 0u);
}

// The buffer is 400 bytes, so locking 30 bytes at offset 390 yields 10 bytes up to the end and 20
// from the start. Locking the entire buffer then shows both parts where they belong and zeros
// elsewhere.
TEST(SoundDevice, LockHandsOutTwoSpansAtTheWrap) {
    auto dev = NullDevice();
    auto buf = MakeBuffer(*dev, Pcm(2, 16, 48000), 100);  // 400 bytes
    SoundLockSpans spans;
    ASSERT_EQ(buf->Lock(390, 30, spans), DS_OK);
    EXPECT_EQ(spans.first.size(), 10u);
    EXPECT_EQ(spans.second.size(), 20u);
    for (size_t i = 0; i < 10; ++i) spans.first[i] = static_cast<uint8_t>(0xA0 + i);
    for (size_t i = 0; i < 20; ++i) spans.second[i] = static_cast<uint8_t>(0x10 + i);
    ASSERT_EQ(buf->Unlock(spans), DS_OK);

    ASSERT_EQ(buf->Lock(0, 0, spans, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(spans.first.size(), 400u);
    EXPECT_TRUE(spans.second.empty());
    for (size_t i = 0; i < 400; ++i) {
        const uint8_t want = i < 20 ? static_cast<uint8_t>(0x10 + i) : i >= 390 ? static_cast<uint8_t>(0xA0 + i - 390) : 0;
        ASSERT_EQ(spans.first[i], want) << i;
    }
    // Only what is passed back to Unlock reaches the buffer.
    spans.first[100] = 0x55;
    spans.first[200] = 0x66;
    // Only byte 100 is handed back; byte 200 was changed in the span but not passed to Unlock.
    ASSERT_EQ(buf->Unlock({spans.first.subspan(100, 1), {}}), DS_OK);
    ASSERT_EQ(buf->Lock(100, 101, spans), DS_OK);
    EXPECT_EQ(spans.first[0], 0x55);
    // Lock(100, 101) covers bytes 100 to 200, so index 100 here is byte 200, which still reads 0.
    EXPECT_EQ(spans.first[100], 0);
    buf->Unlock({});

    SoundLockSpans bad;
    // Refused: an offset equal to the size, a length longer than the buffer, a zero length without
    // DSBLOCK_ENTIREBUFFER, and an Unlock of memory that no Lock handed out.
    EXPECT_EQ(buf->Lock(400, 4, bad), DSERR_INVALIDPARAM);
    EXPECT_EQ(buf->Lock(0, 401, bad), DSERR_INVALIDPARAM);
    EXPECT_EQ(buf->Lock(0, 0, bad), DSERR_INVALIDPARAM);
    uint8_t elsewhere[4];
    EXPECT_EQ(buf->Unlock({std::span<uint8_t>(elsewhere, 4), {}}), DSERR_INVALIDPARAM);
}

// After 30 mono 16-bit frames the write cursor is at byte 60; DSBLOCK_FROMWRITECURSOR ignores the
// offset of 0 and starts the span there, 60 bytes after the start of the whole-buffer span.
TEST(SoundDevice, LockFromWriteCursorStartsAtTheConsumedPosition) {
    auto dev = NullDevice();
    auto buf = MakeBuffer(*dev, Pcm(1, 16, 48000), 100);
    buf->Play(DSBPLAY_LOOPING);
    dev->nullOutput()->Advance(30);
    SoundLockSpans whole, fromCursor;
    ASSERT_EQ(buf->Lock(0, 0, whole, DSBLOCK_ENTIREBUFFER), DS_OK);
    buf->Unlock({});
    ASSERT_EQ(buf->Lock(0, 8, fromCursor, DSBLOCK_FROMWRITECURSOR), DS_OK);
    EXPECT_EQ(fromCursor.first.data() - whole.first.data(), 60);
    EXPECT_EQ(fromCursor.first.size(), 8u);
    buf->Unlock({});
}

// Cursors are byte offsets in the source buffer: 4800 output frames at 48 kHz are 0.1 s, which is
// 2400 source frames at 24 kHz, that is 9600 bytes of 4-byte frames.
TEST(SoundDevice, CursorsFollowTheResampledConsumption) {
    auto dev = NullDevice();
    auto buf = MakeBuffer(*dev, Pcm(2, 16, 24000), 24000);
    uint32_t play = 7, write = 7;
    buf->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
    buf->Play(DSBPLAY_LOOPING);
    dev->nullOutput()->Advance(4800);  // 0.1 s at 48 kHz is 2400 frames at 24 kHz
    buf->GetCurrentPosition(&play, &write);
    EXPECT_EQ(write, 2400u * 4);
    EXPECT_EQ(play, write);
    buf->Stop();
    dev->nullOutput()->Advance(4800);
    buf->GetCurrentPosition(&play, &write);
    EXPECT_EQ(write, 2400u * 4);  // stopped buffers keep their place

    EXPECT_EQ(buf->SetCurrentPosition(4003), DS_OK);  // inside a block: rounds down to it
    buf->GetCurrentPosition(&play, &write);
    EXPECT_EQ(write, 4000u);
    // 96000 is the buffer size (24000 frames of 4 bytes), one past the last valid offset.
    EXPECT_EQ(buf->SetCurrentPosition(96000), DSERR_INVALIDPARAM);
    buf->Play(DSBPLAY_LOOPING);
    dev->nullOutput()->Advance(50000);  // 25000 source frames: one lap of 24000 and 1000 more
    buf->GetCurrentPosition(&play, &write);
    // Starting from frame 1000, 25000 more source frames reach frame 26000, which is 2000 after
    // one lap of 24000.
    EXPECT_EQ(write, 2000u * 4);
}

// The clock is injected and starts 16 ms before the 32-bit wrap, so adding 125 ms wraps it. The
// null output mixes 48 frames per elapsed millisecond: Play brings it up to the 100 ms already
// passed (4800 frames) without moving the new buffer, and reading the cursor 25 ms later shows 25
// * 48 frames of 2 bytes and 6000 frames mixed in total.
TEST(SoundDevice, NullOutputFollowsTheClock) {
    std::atomic<uint32_t> now{0xFFFFFFF0u};  // the 32-bit clock wraps during the test
    NullSoundOptions options;
    options.clockMs = [&now] { return now.load(); };
    auto dev = NullDevice(std::move(options));
    auto buf = MakeBuffer(*dev, Pcm(1, 16, 48000), 48000);
    now += 100;  // before Play: must not count for the buffer
    buf->Play(DSBPLAY_LOOPING);
    EXPECT_EQ(dev->nullOutput()->framesMixed(), 4800u);
    now += 25;
    uint32_t play = 0, write = 0;
    buf->GetCurrentPosition(&play, &write);
    EXPECT_EQ(write, 25u * 48 * 2);
    EXPECT_EQ(dev->nullOutput()->framesMixed(), 125u * 48);
}

// Creation accepts 1 or 2 channels, 8 or 16 bits, a blockAlign matching them and a rate from 100
// to 200000 Hz; the size must be a whole number of blocks and at most DSBSIZE_MAX, so 3 or 6002
// bytes fail with a 4-byte block. The edge cases at the bottom of the table are accepted.
TEST(SoundDevice, RejectsFormatsAndParametersOutsideTheRange) {
    auto dev = NullDevice();
    struct Case { SoundPcmFormat format; uint32_t bytes; int32_t want; };
    SoundPcmFormat badAlign = Pcm(2, 16, 44100);
    badAlign.blockAlign = 2;
    const Case cases[] = {
        {Pcm(3, 16, 44100), 6000, DSERR_BADFORMAT},
        {Pcm(0, 16, 44100), 6000, DSERR_BADFORMAT},
        {Pcm(1, 24, 44100), 6000, DSERR_BADFORMAT},
        {Pcm(1, 4, 44100), 6000, DSERR_BADFORMAT},
        {badAlign, 6000, DSERR_BADFORMAT},
        {Pcm(1, 16, 99), 6000, DSERR_BADFORMAT},
        {Pcm(1, 16, 200001), 6000, DSERR_BADFORMAT},
        {Pcm(2, 16, 44100), 3, DSERR_INVALIDPARAM},
        {Pcm(2, 16, 44100), 6002, DSERR_INVALIDPARAM},
        {Pcm(1, 8, 44100), DSBSIZE_MAX + 1, DSERR_INVALIDPARAM},
        {Pcm(1, 8, 100), 4, DS_OK},
        {Pcm(2, 16, 200000), 800000, DS_OK},
    };
    for (const Case& c : cases) {
        SoundBufferDesc desc;
        desc.flags = kEngineFlags;
        desc.format = c.format;
        desc.bufferBytes = c.bytes;
        std::unique_ptr<SoundBuffer> buf;
        EXPECT_EQ(dev->CreateSoundBuffer(desc, buf), c.want) << c.format.channels << "/" << c.format.bitsPerSample;
        // The buffer pointer is set only when creation succeeds.
        EXPECT_EQ(buf != nullptr, c.want == DS_OK);
    }

    auto buf = MakeBuffer(*dev, Pcm(1, 16, 44100), 100);
    // Volume is accepted from -10000 to 0, pan from -10000 to 10000, frequency from 100 to 200000
    // Hz, the same range as the format rate.
    EXPECT_EQ(buf->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(buf->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(buf->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(buf->SetPan(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(buf->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(buf->SetFrequency(200001), DSERR_INVALIDPARAM);
    EXPECT_EQ(buf->SetFrequency(200000), DS_OK);

    // Flags 0: the buffer is created, but the volume, pan and frequency setters refuse.
    auto plain = MakeBuffer(*dev, Pcm(1, 16, 44100), 100, 0);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);

    // A cooperative level of 0 is refused; an accepted level is stored and read back.
    EXPECT_EQ(dev->SetCooperativeLevel(0), DSERR_INVALIDPARAM);
    EXPECT_EQ(dev->SetCooperativeLevel(DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(dev->cooperativeLevel(), DSSCL_PRIORITY);
}

// Resetting the device while its buffer plays leaves the buffer usable: status and Stop still
// succeed.
TEST(SoundDevice, BuffersMayOutliveTheDevice) {
    auto dev = NullDevice();
    auto buf = MakeBuffer(*dev, Pcm(1, 16, 44100), 100);
    buf->Play(DSBPLAY_LOOPING);
    dev.reset();
    uint32_t status = 0;
    EXPECT_EQ(buf->GetStatus(status), DS_OK);
    EXPECT_EQ(buf->Stop(), DS_OK);
}

// The Fault backend returns the configured result from CreateSoundDevice, whichever code it is,
// and leaves the device pointer null.
TEST(SoundDevice, FaultBackendFailsCreateWithThePlannedCode) {
    const int32_t codes[] = {DSERR_ALLOCATED, DSERR_NODRIVER, E_OUTOFMEMORY, E_INVALIDARG, CLASS_E_NOAGGREGATION};
    for (int32_t code : codes) {
        SoundDeviceConfig config;
        config.backend = SoundBackendKind::Fault;
        config.fault.createResult = code;
        std::unique_ptr<SoundDevice> dev;
        EXPECT_EQ(CreateSoundDevice(config, dev), code);
        EXPECT_EQ(dev, nullptr);
    }
}

// The gate holds CreateSoundDevice inside the backend. WaitEntered shows the call got that far,
// the 50 ms wait shows it is still blocked, and after Open it returns DS_OK with a device that has
// a null output.
TEST(SoundDevice, FaultBackendCreateBlocksUntilReleased) {
    SoundDeviceConfig config;
    config.backend = SoundBackendKind::Fault;
    config.fault.gate = std::make_shared<SoundCreateGate>();
    std::unique_ptr<SoundDevice> dev;
    auto result = std::async(std::launch::async, [&] { return CreateSoundDevice(config, dev); });
    ASSERT_TRUE(config.fault.gate->WaitEntered(std::chrono::seconds(10)));
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    config.fault.gate->Open();
    EXPECT_EQ(result.get(), DS_OK);
    ASSERT_NE(dev, nullptr);
    EXPECT_NE(dev->nullOutput(), nullptr);
}

// A refused cooperative level is not stored: the level stays 0.
TEST(SoundDevice, FaultBackendRefusesTheCooperativeLevel) {
    SoundDeviceConfig config;
    config.backend = SoundBackendKind::Fault;
    config.fault.cooperativeResult = DSERR_ALLOCATED;
    std::unique_ptr<SoundDevice> dev;
    ASSERT_EQ(CreateSoundDevice(config, dev), DS_OK);
    EXPECT_EQ(dev->SetCooperativeLevel(DSSCL_PRIORITY), DSERR_ALLOCATED);
    EXPECT_EQ(dev->cooperativeLevel(), 0u);
}

// The ten frames play once and the output advances 12, so the recording holds 10 frames plus 2
// silent ones: 24 samples, 48 bytes. Behind the 44-byte header the RIFF size is 36 + 48, and the
// fmt fields give format 1 (PCM), 2 channels, 48000 Hz, 192000 bytes per second, block 4 and 16
// bits.
TEST(SoundDevice, NullOutputWritesItsRecordingAsWav) {
    auto dev = NullDevice();
    auto buf = MakeBuffer(*dev, Pcm(2, 16, 48000), 10);
    const std::vector<int16_t> samples = NoiseSamples(20, 5);
    Write(*buf, 0, Le16(samples));
    buf->Play(0);
    dev->nullOutput()->Advance(12);
    const std::string path = TempPath("qokari_sound_device_test.wav");
    ASSERT_TRUE(dev->nullOutput()->WriteWav(path));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    ASSERT_EQ(file.size(), 44u + 48u);
    EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
    auto u32 = [&](size_t at) { return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 3]) << 24; };
    auto u16 = [&](size_t at) { return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8; };
    EXPECT_EQ(u32(4), 36u + 48u);
    EXPECT_EQ(u16(20), 1u);
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u32(28), 192000u);
    EXPECT_EQ(u16(32), 4u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(std::memcmp(file.data() + 36, "data", 4), 0);
    EXPECT_EQ(u32(40), 48u);
    std::vector<int16_t> want = samples;
    want.insert(want.end(), 4, 0);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(static_cast<int16_t>(u16(44 + 2 * i)), want[i]) << i;
}

// The real output path through SDL, with SDL's file-writing driver standing in for a sound card.
TEST(SoundDevice, SdlOutputDeliversTheMix) {
    // SDL's disk driver writes the mix to a file. The environment is set only around device
    // creation and cleared at once, so later tests do not inherit it.
    const std::string path = TempPath("qokari_sdl_disk_audio.raw");
    std::filesystem::remove(path);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    SoundDeviceConfig config;
    config.backend = SoundBackendKind::Sdl;
    config.sdlPeriodFrames = 256;
    std::unique_ptr<SoundDevice> dev;
    const int32_t rc = CreateSoundDevice(config, dev);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    ASSERT_EQ(rc, DS_OK);
    EXPECT_EQ(dev->nullOutput(), nullptr);

    auto buf = MakeBuffer(*dev, Pcm(2, 16, 48000), 480);
    std::vector<int16_t> samples;
    for (int i = 0; i < 480; ++i) samples.insert(samples.end(), {int16_t(8192), int16_t(-4096)});
    Write(*buf, 0, Le16(samples));
    buf->Play(DSBPLAY_LOOPING);
    uint32_t write = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint64_t lap = 0;
    uint32_t last = 0;
    // A looping buffer's write cursor drops back only when it wraps, so each drop counts one lap
    // of the 480-frame buffer; the deadline stops the loop if the callback never runs.
    while (lap < 4 && std::chrono::steady_clock::now() < deadline) {
        buf->GetCurrentPosition(nullptr, &write);
        if (write < last) ++lap;
        last = write;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(lap, 4u) << "the SDL callback did not consume the buffer";
    const SoundSampleKind kind = dev->outputSampleKind();
    dev.reset();

    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    std::vector<float> out;  // in 16-bit units
    // The device may hand SDL floats or 16-bit integers; floats are scaled by 32768, so 8192 and
    // -4096 come back exactly as 0.25 and -0.125 times 32768.
    if (kind == SoundSampleKind::F32) {
        for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
            float f;
            std::memcpy(&f, raw.data() + i, 4);
            out.push_back(f * 32768.0f);
        }
    } else {
        for (size_t i = 0; i + 2 <= raw.size(); i += 2) out.push_back(static_cast<int16_t>(raw[i] | raw[i + 1] << 8));
    }
    size_t first = 0;
    while (first < out.size() && out[first] == 0.0f) ++first;
    ASSERT_GE(out.size() - first, 2u * 480 * 3) << "too little output reached the driver";
    // Leading zeros are silence from before Play; rounding down to an even index keeps pairs
    // aligned as left then right, and three laps (2880 samples) are compared.
    first -= first % 2;
    for (size_t i = first; i + 1 < out.size() && i < first + 2 * 480 * 3; i += 2) {
        ASSERT_EQ(out[i], 8192.0f) << i;
        ASSERT_EQ(out[i + 1], -4096.0f) << i;
    }
}

// Through a real output the play cursor trails the write cursor by what the device has not yet
// sounded, but never by more than the voice has played since Play: right after Play it stands at the
// start, not a buffer's length back at the end of the ring.
TEST(SoundDevice, SdlPlayCursorNeverRunsAheadOfWhatWasPlayed) {
    // The EnvOverride objects restore the environment when the block ends, once the device exists.
    const std::string path = TempPath("qokari_sdl_play_cursor.raw");
    std::unique_ptr<SoundDevice> dev;
    {
        EnvOverride driver("SDL_AUDIODRIVER", "disk");
        EnvOverride file("SDL_DISKAUDIOFILE", path.c_str());
        EnvOverride delay("SDL_DISKAUDIODELAY", nullptr);  // a sound card's pace
        SoundDeviceConfig config;
        config.backend = SoundBackendKind::Sdl;
        config.sdlPeriodFrames = 512;
        ASSERT_EQ(CreateSoundDevice(config, dev), DS_OK);
    }
    const uint32_t frames = 12000;  // a quarter of a second: reads come far more often than laps
    auto buf = MakeBuffer(*dev, Pcm(2, 16, 48000), frames);
    const uint32_t size = buf->bufferBytes();
    // Cursors are unwrapped by counting laps between reads, which holds only while reads come less
    // than a lap apart. The output runs at most a little faster than the clock (the disk driver waits
    // each period's time cut to whole ms), so reads half a lap's time apart are safe; a busy machine
    // may hold this thread back longer, and such a read is judged by the ring distance alone.
    const auto safeGap = std::chrono::milliseconds(1000 * frames / 48000 / 2);
    // Two rounds: the second restarts from position 0 after Stop, to show a restart behaves like
    // the first Play.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto lastRead = std::chrono::steady_clock::now();
        ASSERT_EQ(buf->SetCurrentPosition(0), DS_OK);
        ASSERT_EQ(buf->Play(DSBPLAY_LOOPING), DS_OK);
        uint32_t play = 0, write = 0;
        ASSERT_EQ(buf->GetCurrentPosition(&play, &write), DS_OK);
        // Cursors counted from the start, unwrapped: the play cursor is never ahead of the write
        // cursor, and they are never more than one output period apart.
        uint64_t played = play, written = write;
        // The first read gets the same late-read handling as later ones, with the time since Play
        // as the gap.
        if (std::chrono::steady_clock::now() - lastRead < safeGap) {
            ASSERT_LE(played, written);
        } else {
            // The ring distance from the play cursor forward to the write cursor: write 100 and
            // play 47900 in a 48000-byte ring give (100 + 48000 - 47900) % 48000 = 200 bytes.
            played = written - (write + size - play) % size;
        }
        uint32_t lastPlay = play, lastWrite = write;
        // Runs until one and a half laps have been written, 72000 bytes, so each cursor crosses
        // the end of the ring at least once.
        while (written < 3ull * size / 2) {
            const auto before = lastRead;
            lastRead = std::chrono::steady_clock::now();
            ASSERT_EQ(buf->GetCurrentPosition(&play, &write), DS_OK);
            // Each cursor advances by its forward ring distance since the last read: lastPlay
            // 47000 and play 1000 add (1000 + 48000 - 47000) % 48000 = 2000 bytes.
            played += (play + size - lastPlay) % size;
            written += (write + size - lastWrite) % size;
            if (std::chrono::steady_clock::now() - before >= safeGap) played = written - (write + size - play) % size;
            lastPlay = play;
            lastWrite = write;
            ASSERT_LE(played, written);
            // 2 * 512 * 4 is 4096 bytes: two periods of 512 stereo 16-bit frames.
            ASSERT_LE(written - played, 2u * 512 * 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(buf->Stop(), DS_OK);
    }
    buf.reset();
    dev.reset();
    std::filesystem::remove(path);
}

// Buffers come and go and change while another thread mixes (the SDL callback's situation).
TEST(SoundDevice, BufferCallsRaceSafelyWithTheMix) {
    // One thread advances the null output in steps of 300 frames while this thread creates,
    // writes, plays, changes and destroys a buffer each round. Each round uses another format: 8
    // bits when round is a multiple of 3, rates 8000 + (997 * round % 150000), sizes of 64 + round
    // frames. Every setter value stays in range.
    auto dev = NullDevice();
    std::atomic<bool> stop{false};
    std::thread mixer([&] {
        while (!stop.load()) dev->nullOutput()->Advance(300);
    });
    for (int round = 0; round < 200; ++round) {
        auto buf = MakeBuffer(*dev, Pcm(1 + round % 2, round % 3 ? 16 : 8, 8000 + 997 * round % 150000), 64 + round);
        Write(*buf, static_cast<uint32_t>(round % 7) * buf->format().blockAlign, std::vector<uint8_t>(40, 0x42));
        buf->Play(round % 2 ? DSBPLAY_LOOPING : 0);
        buf->SetVolume(-round * 10);
        buf->SetPan(round * 50 - 5000);
        buf->SetFrequency(100 + round * 900);
        uint32_t play = 0, write = 0;
        buf->GetCurrentPosition(&play, &write);
        // Whatever the mix is doing, the write cursor must stay inside the buffer and on a block
        // boundary.
        EXPECT_LT(write, buf->bufferBytes());
        EXPECT_EQ(write % buf->format().blockAlign, 0u);
        if (round % 3 == 0) buf->Stop();
    }
    stop = true;
    mixer.join();
}
