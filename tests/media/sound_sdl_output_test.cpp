// Sounds played through a real SDL output (SDL's disk driver, which writes the mix to a file at the
// pace of a sound card) by the sound thread, as a game plays them: heard whole, counted from 0, and
// resumed where they were paused.
//
// Every frame of a test sound carries its own number, so what was heard is judged against what was
// played, never against the clock: a busy machine may start a sound late or mute more of its start
// (a sound starts muted until the sound thread's next turn raises its volume), but nothing may be
// skipped and nothing added.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "tests/media/sound_test_support.h"
#include "tests/platform/env_override.h"

using namespace soundtest;

namespace {

constexpr int64_t kMsFrames = 48;  // output frames per ms
constexpr int64_t kLowSpan = 8192;
constexpr int kTagSpan = 64;

// Frame i of sound `tag`: left 1000 + (i mod 8192), right -(1000 + tag x 64 + i / 8192). Neither is
// ever 0, so a silent frame is silence, and every sounding frame names its sound and its place.
std::vector<uint8_t> NumberedWav(int tag, uint32_t ms) {
    std::vector<int16_t> s(static_cast<size_t>(ms) * kMsFrames * 2);
    for (size_t i = 0; i < s.size() / 2; ++i) {
        s[2 * i] = static_cast<int16_t>(1000 + static_cast<int64_t>(i) % kLowSpan);
        s[2 * i + 1] = static_cast<int16_t>(-(1000 + tag * kTagSpan + static_cast<int64_t>(i) / kLowSpan));
    }
    return Pcm16Wav(s, 2, kRate);
}

struct Heard {
    int tag;        // kSilent, kNotOurs, or the sound's tag
    int64_t frame;  // the sound's frame number
};
constexpr int kSilent = -1;
constexpr int kNotOurs = -2;

// What each output frame was: silence, a numbered frame of a sound, or something else.
std::vector<Heard> HeardFrames(const std::vector<uint8_t>& raw, SoundSampleKind kind) {
    const size_t sampleBytes = kind == SoundSampleKind::F32 ? 4 : 2;
    auto sample = [&](size_t at) -> int64_t {
        const uint8_t* p = raw.data() + at * sampleBytes;
        if (kind == SoundSampleKind::F32) {
            float v;
            std::memcpy(&v, p, 4);
            return std::lround(v * 32768.0f);
        }
        return static_cast<int16_t>(p[0] | p[1] << 8);
    };
    std::vector<Heard> out;
    for (size_t f = 0; f < raw.size() / (2 * sampleBytes); ++f) {
        const int64_t left = sample(2 * f), right = sample(2 * f + 1);
        const int64_t high = -right - 1000;
        if (left == 0 && right == 0) {
            out.push_back({kSilent, 0});
        } else if (left < 1000 || left >= 1000 + kLowSpan || high < 0 || high >= 4 * kTagSpan) {
            out.push_back({kNotOurs, 0});
        } else {
            out.push_back({static_cast<int>(high / kTagSpan), (high % kTagSpan) * kLowSpan + left - 1000});
        }
    }
    return out;
}

// The heard frames of one sound in the order heard, and how they went.
struct Hearing {
    std::vector<int64_t> frames;
    int skips = 0;  // a frame heard after another that is not its successor, nor a step back
    int gaps = 0;   // silences between two heard frames
    int wraps = 0;  // the last frame followed by the first: a new pass
    int64_t firstAfterGap = -1, lastBeforeGap = -1;
};

Hearing Hear(const std::vector<Heard>& heard, int tag, int64_t lastFrame) {
    Hearing h;
    bool silenceSince = false;
    for (const Heard& x : heard) {
        if (x.tag != tag) {
            silenceSince = !h.frames.empty();
            continue;
        }
        if (!h.frames.empty()) {
            const int64_t prev = h.frames.back();
            if (prev == lastFrame && x.frame == 0) ++h.wraps;
            // A step back (the same frames heard again) loses nothing; a step forward does.
            else if (x.frame > prev + 1) ++h.skips;
            if (silenceSince) {
                ++h.gaps;
                h.lastBeforeGap = prev;
                h.firstAfterGap = x.frame;
            }
        }
        silenceSince = false;
        h.frames.push_back(x.frame);
    }
    return h;
}

class SoundOnSdlOutput : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        UseTestClock(false);
        SoundSystemOptions o;
        SoundDeviceConfig device;
        device.backend = SoundBackendKind::Sdl;
        o.device = device;
        o.soundMode = 1;
        ASSERT_EQ(StartSoundSystem(o), 0);
        ASSERT_EQ(g_SoundMode.load(), 1) << "no SDL audio device";
        EngineLockGuard lock(kGlobalLock);
        kind_ = GetSoundDevice()->outputSampleKind();
    }

    void TearDown() override {
        SoundFixture::TearDown();
        std::filesystem::remove(path_);
    }

    // Stops the output and returns what it wrote, frame by frame.
    std::vector<Heard> StopAndHear() {
        StopSoundSystem();
        std::ifstream in(path_, std::ios::binary);
        const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return HeardFrames(raw, kind_);
    }

    static int64_t Info(int id) {
        std::array<bool, 23> given{};
        given[static_cast<size_t>(id)] = true;
        SoundInfoResult r;
        EXPECT_EQ(SoundInfoCommand("se", given, SoundInfoOutputType::Integer, r), 0);
        return r.number;
    }

    // Plays the file on "se" as a script does and returns the position read right after, and in
    // mostMs the most it may be: however late the machine runs the call, the position cannot pass
    // what the output played meanwhile, which is the time the call took, up to a tenth more (the disk
    // driver waits each period's time cut to whole ms) and one period.
    static int64_t PlayOnce(const std::string& file, int64_t loops, int64_t* mostMs) {
        const auto before = std::chrono::steady_clock::now();
        SoundCommandArgs a;
        a.path = "se";
        a.file = file;
        a.play = 1;
        a.loops = loops;
        EXPECT_EQ(SoundCommand(a), 0);
        const int64_t position = Info(15);
        const auto took = std::chrono::steady_clock::now() - before;
        const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() + 1;
        *mostMs = ms + ms / 10 + 20;
        return position;
    }

    // Waits until the channel playing the file is at its full volume and has played ms more from
    // there, so that some of it has been heard.
    static void WaitUntilHeardFor(const std::string& file, int64_t ms) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto atTarget = [&] {
            EngineLockGuard lock(kGlobalLock);
            const SoundChannel* found = nullptr;
            WalkChannels(g_SoundTree.root, [&](const SoundChannel& ch) {
                if (ch.name == file) found = &ch;
            });
            return found && found->state == kSoundAtTarget;
        };
        while (!atTarget() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int64_t from = Info(15);
        while (Info(15) < from + ms && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_GE(Info(15), from + ms) << "the sound was never heard";
    }

    template <class Visit>
    static void WalkChannels(const ObjectNode* node, Visit&& visit) {
        for (const ObjectNode* c = node ? node->firstChild : nullptr; c; c = c->nextSibling) {
            if (const SoundChannel* ch = ChannelOf(c)) visit(*ch);
            WalkChannels(c, visit);
        }
    }

    static void Pause(int64_t on) {
        SoundCommandArgs a;
        a.path = "se";
        a.pause = on;
        EXPECT_EQ(SoundCommand(a), 0);
    }

    // Waits until the channel stops playing, then leaves some silence after it.
    static void WaitForEnd() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Info(3) != 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(Info(3), 0) << "the sound never ended";
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

    const std::string path_ =
        (std::filesystem::temp_directory_path() / ("qokari_sound_out_" + std::to_string(getpid()) + ".raw")).string();
    EnvOverride driver_{"SDL_AUDIODRIVER", "disk"};
    EnvOverride file_{"SDL_DISKAUDIOFILE", path_.c_str()};
    EnvOverride delay_{"SDL_DISKAUDIODELAY", nullptr};  // the driver's own pace: that of a sound card
    SoundSampleKind kind_ = SoundSampleKind::S16;
};

TEST_F(SoundOnSdlOutput, EverySoundIsHeardWholeAndCountedFromItsStart) {
    struct Case {
        uint32_t fileMs;
        int64_t loops;
    };
    const Case cases[] = {{300, 1}, {1000, 1}, {500, 3}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "s" + std::to_string(i) + ".wav";
        PutFile(name, NumberedWav(static_cast<int>(i), cases[i].fileMs));
        int64_t mostMs = 0;
        EXPECT_LE(PlayOnce(name, cases[i].loops, &mostMs), mostMs) << name;
        WaitForEnd();
    }
    const std::vector<Heard> heard = StopAndHear();
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [](const Heard& h) { return h.tag == kNotOurs; }), 0);
    int soundsHeard = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const int64_t lastFrame = cases[i].fileMs * kMsFrames - 1;
        const Hearing h = Hear(heard, static_cast<int>(i), lastFrame);
        // Only a machine that held the sound thread back for all of a short sound mutes it whole.
        if (h.frames.empty()) continue;
        ++soundsHeard;
        EXPECT_EQ(h.skips, 0) << "frames were lost";
        EXPECT_EQ(h.gaps, 0);
        EXPECT_EQ(h.frames.back(), lastFrame) << "not heard to its end";
        EXPECT_LE(h.wraps, cases[i].loops - 1) << "heard more passes than asked";
        if (h.frames.front() == 0) {
            EXPECT_EQ(h.wraps, cases[i].loops - 1) << "a pass was lost";
        }
    }
    EXPECT_GT(soundsHeard, 0);
}

TEST_F(SoundOnSdlOutput, PauseThenResumeLosesNothing) {
    constexpr int64_t kLastFrame = 2000 * kMsFrames - 1;
    PutFile("long.wav", NumberedWav(0, 2000));
    int64_t mostMs = 0;
    EXPECT_LE(PlayOnce("long.wav", 1, &mostMs), mostMs);
    WaitUntilHeardFor("long.wav", 300);
    Pause(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Pause(0);
    WaitForEnd();
    const Hearing h = Hear(StopAndHear(), 0, kLastFrame);
    ASSERT_FALSE(h.frames.empty());
    EXPECT_EQ(h.skips, 0) << "frames were lost";
    ASSERT_EQ(h.gaps, 1) << "no pause was heard";
    // The sound goes on from the frame after the last one heard; what the output held at the pause
    // (an output period, and the position's whole ms) may be heard again.
    EXPECT_LE(h.firstAfterGap, h.lastBeforeGap + 1);
    EXPECT_GE(h.firstAfterGap, h.lastBeforeGap + 1 - 20 * kMsFrames);
    EXPECT_EQ(h.frames.back(), kLastFrame) << "not heard to its end";
}

}  // namespace
