// Sounds played through a real SDL output (SDL's disk driver, which writes the mix to a file at the
// pace of a sound card) by the sound thread, as a game plays them: heard whole, counted from 0, and
// resumed where they were paused.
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
constexpr int16_t kLevel = 10000;

// A square wave that never crosses zero, so that any silent output frame is silence.
std::vector<uint8_t> SquareWav(uint32_t ms) {
    std::vector<int16_t> s(static_cast<size_t>(ms) * kMsFrames * 2);
    for (size_t i = 0; i < s.size() / 2; ++i) s[2 * i] = s[2 * i + 1] = (i / 50) % 2 ? kLevel : -kLevel;
    return Pcm16Wav(s, 2, kRate);
}

// Lengths in ms of the runs of sounding output frames.
std::vector<int64_t> SoundingRuns(const std::vector<uint8_t>& raw, SoundSampleKind kind) {
    const size_t sampleBytes = kind == SoundSampleKind::F32 ? 4 : 2;
    const size_t frames = raw.size() / (2 * sampleBytes);
    std::vector<int64_t> runs;
    int64_t run = 0;
    for (size_t f = 0; f <= frames; ++f) {
        bool sounding = false;
        if (f < frames) {
            for (size_t c = 0; c < 2; ++c) {
                const uint8_t* p = raw.data() + (2 * f + c) * sampleBytes;
                if (kind == SoundSampleKind::F32) {
                    float v;
                    std::memcpy(&v, p, 4);
                    sounding |= v != 0.0f;
                } else {
                    sounding |= (p[0] | p[1]) != 0;
                }
            }
        }
        if (sounding) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run / kMsFrames);
            run = 0;
        }
    }
    return runs;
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

    // Stops the output and returns the sounding runs it wrote.
    std::vector<int64_t> StopAndListRuns() {
        StopSoundSystem();
        std::ifstream in(path_, std::ios::binary);
        const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return SoundingRuns(raw, kind_);
    }

    static int64_t Info(int id) {
        std::array<bool, 23> given{};
        given[static_cast<size_t>(id)] = true;
        SoundInfoResult r;
        EXPECT_EQ(SoundInfoCommand("se", given, SoundInfoOutputType::Integer, r), 0);
        return r.number;
    }

    // Plays the file on "se" as a script does and returns the position read right after.
    static int64_t PlayOnce(const std::string& file, int64_t loops) {
        SoundCommandArgs a;
        a.path = "se";
        a.file = file;
        a.play = 1;
        a.loops = loops;
        EXPECT_EQ(SoundCommand(a), 0);
        return Info(15);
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

// The first ms of a sound may be silent until the next turn raises its volume; nothing else is lost
// and nothing is added.
constexpr int64_t kLateStartMs = 100;
constexpr int64_t kOverrunMs = 40;

TEST_F(SoundOnSdlOutput, EverySoundIsHeardWholeAndCountedFromItsStart) {
    struct Case {
        uint32_t fileMs;
        int64_t loops;
    };
    const Case cases[] = {{300, 1}, {1000, 1}, {500, 3}};
    for (const Case& c : cases) {
        const std::string name = "s" + std::to_string(c.fileMs) + ".wav";
        PutFile(name, SquareWav(c.fileMs));
        EXPECT_LT(PlayOnce(name, c.loops), kLateStartMs) << name;
        WaitForEnd();
    }
    const std::vector<int64_t> runs = StopAndListRuns();
    ASSERT_EQ(runs.size(), std::size(cases)) << ::testing::PrintToString(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        const int64_t want = cases[i].fileMs * cases[i].loops;
        EXPECT_GE(runs[i], want - kLateStartMs);
        EXPECT_LE(runs[i], want + kOverrunMs);
    }
}

TEST_F(SoundOnSdlOutput, PauseThenResumeLosesNothing) {
    PutFile("long.wav", SquareWav(2000));
    EXPECT_LT(PlayOnce("long.wav", 1), kLateStartMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Pause(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Pause(0);
    WaitForEnd();
    const std::vector<int64_t> runs = StopAndListRuns();
    ASSERT_EQ(runs.size(), 2u) << ::testing::PrintToString(runs);  // before and after the pause
    EXPECT_GE(runs[0] + runs[1], 2000 - kLateStartMs);
    EXPECT_LE(runs[0] + runs[1], 2000 + kOverrunMs);
}

}  // namespace
