// The sound system on the null device for tests: files served from memory, the test clock, turns
// run by the test, and the fixtures (WAV images built byte by byte, Ogg through the encoder).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/threads/engine_locks.h"
#include "core/threads/thread_state.h"
#include "media/sound_channel.h"
#include "media/sound_commands.h"
#include "media/sound_ring.h"
#include "media/sound_system.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/dialogs/message_box.h"
#include "platform/sound/sound_device.h"
#include "tests/media/wav_builder.h"
#include "tools/lib/ogg_vorbis_writer.h"

namespace soundtest {

constexpr uint32_t kRate = 48000;          // the output rate: a 48 kHz source plays sample for sample
constexpr uint32_t kTurnFrames = 960;      // 20 ms of output between turns
constexpr uint32_t kTurnMs = 20;

// Files the sound system reads, by game name.
inline std::mutex g_FilesMutex;
inline std::map<std::string, std::vector<uint8_t>> g_Files;

inline int MemoryLoader(std::string_view name, std::unique_ptr<uint8_t[]>& data, size_t& size) {
    std::lock_guard<std::mutex> lock(g_FilesMutex);
    auto it = g_Files.find(std::string(name));
    if (it == g_Files.end()) return -1;
    // Exactly the file's size, so that AddressSanitizer sees any read past its end.
    data.reset(new uint8_t[it->second.empty() ? 1 : it->second.size()]);
    if (!it->second.empty()) std::memcpy(data.get(), it->second.data(), it->second.size());
    size = it->second.size();
    return 0;
}

inline int MemoryLocator(std::string_view name, std::string& found, uint8_t& format) {
    std::lock_guard<std::mutex> lock(g_FilesMutex);
    for (const char* ext : {"", ".ogg", ".wav", ".mid"}) {
        std::string n = std::string(name) + ext;
        if (g_Files.count(n)) {
            found = n;
            format = n.ends_with(".ogg") ? kSoundFileFormatOgg : n.ends_with(".wav") ? kSoundFileFormatWav : 0;
            return 0;
        }
    }
    return 1;
}

inline void PutFile(const std::string& name, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(g_FilesMutex);
    g_Files[name] = std::move(bytes);
}

inline void RunTurnHook() { RunSoundTurn(); }

// 16-bit PCM WAV of interleaved samples.
inline std::vector<uint8_t> Pcm16Wav(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
    wavtest::Fmt f;
    f.channels = channels;
    f.rate = rate;
    f.bits = 16;
    f.blockAlign = static_cast<uint16_t>(channels * 2);
    std::vector<uint8_t> data(samples.size() * 2);
    if (!data.empty()) std::memcpy(data.data(), samples.data(), data.size());
    return wavtest::Wav(f, data);
}

// A stereo signal whose every frame differs: frame i is (Left(i), Right(i)).
inline int16_t LeftOf(uint32_t i) { return static_cast<int16_t>(static_cast<int32_t>((i * 37u) % 60001u) - 30000); }
inline int16_t RightOf(uint32_t i) { return static_cast<int16_t>(static_cast<int32_t>((i * 11u) % 50003u) - 25001); }
inline std::vector<int16_t> DistinctStereo(uint32_t frames) {
    std::vector<int16_t> s(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        s[2 * i] = LeftOf(i);
        s[2 * i + 1] = RightOf(i);
    }
    return s;
}

// A tone with some movement, for the encoder (noise-like signals compress poorly and slowly).
inline std::vector<int16_t> ToneStereo(uint32_t frames, uint32_t rate) {
    std::vector<int16_t> s(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        s[2 * i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * (220 + 200 * t) * t));
        s[2 * i + 1] = static_cast<int16_t>(7000 * std::sin(2 * M_PI * 330 * t + 0.5));
    }
    return s;
}

// Manual turns on the null device, recording; the test clock starts at 1000 ms.
class SoundFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        InitLocks();
        g_QuitFlag.store(0);
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        ResetThreadStates();
        UseTestClock(true);
        SetTestClock(1000);
        {
            std::lock_guard<std::mutex> lock(g_FilesMutex);
            g_Files.clear();
        }
        SetSoundFileLoader(MemoryLoader);
        SetSoundFileLocator(MemoryLocator);
        ASSERT_EQ(CreateObjectTrees(), 0);
    }

    void TearDown() override {
        StopSoundSystem();
        SetSoundWaitHook(nullptr);
        EnableSoundRequestTrace(false);
        DestroyObjectTrees();
        SetSoundFileLoader(nullptr);
        SetSoundFileLocator(nullptr);
        SetSoundPauseInputSource(nullptr);
        UseTestClock(false);
        g_QuitFlag.store(0);
        ResetThreadStates();
        ForceHeadless(false);
    }

    static SoundDeviceConfig NullDevice(bool record = true) {
        SoundDeviceConfig c;
        c.backend = SoundBackendKind::Null;
        c.null.record = record;
        return c;
    }

    // Starts the system with manual turns; posters that wait run the turns themselves.
    void StartManual(uint8_t mode = 1, SoundDeviceConfig device = NullDevice()) {
        SoundSystemOptions o;
        o.device = std::move(device);
        o.soundMode = mode;
        o.turns = SoundTurnMode::Manual;
        ASSERT_EQ(StartSoundSystem(o), 0);
        SetSoundWaitHook(RunTurnHook);
        Turn();  // the ROOT channel's requests
    }

    NullSoundOutput* Out() { return GetSoundDevice() ? GetSoundDevice()->nullOutput() : nullptr; }

    void Turn(uint32_t ms = 0) {
        AdvanceTestClock(ms);
        RunSoundTurn();
    }

    // Output and turns in step: each turn follows kTurnFrames of output and kTurnMs of clock.
    void Play(uint64_t frames) {
        while (frames > 0) {
            const uint64_t n = std::min<uint64_t>(frames, kTurnFrames);
            Out()->Advance(n);
            AdvanceTestClock(static_cast<uint32_t>(n * 1000 / kRate));
            RunSoundTurn();
            frames -= n;
        }
    }

    // A leaf (or group) below "S0" with its channel.
    ObjectNode* MakeChannel(const std::string& name, uint8_t sourceKind = kSoundSourceWav, bool group = false) {
        EngineLockGuard lock(kGlobalLock);
        ObjectNode* node = CreateChildNode(g_SoundTree.root, "S0/" + name, group, 1);
        SoundChannel* ch = SoundChannelCtor(node);
        ch->sourceKind = sourceKind;
        return node;
    }

    SoundChannel& Ch(ObjectNode* node) { return *ChannelOf(node); }

    // Load and play at level 256 with no fade; the first turn after the start raises the level, so
    // the recording starts with the sound's first frame.
    struct Points {
        std::optional<int32_t> start, loopStart, end;
    };
    void LoadAndPlay(ObjectNode* node, const std::string& file, int loops = 0, Points points = {}) {
        PostSoundLoad(node, file);
        if (points.start) PostSoundRequest(node, kSoundReqSetStart, *points.start);
        if (points.loopStart) PostSoundRequest(node, kSoundReqSetLoopStart, *points.loopStart);
        if (points.end) PostSoundRequest(node, kSoundReqSetEnd, *points.end);
        {
            EngineLockGuard lock(kGlobalLock);
            Ch(node).loopLimit = loops;
        }
        PostSoundRequest(node, kSoundReqSetLoops, loops);
        PostSoundRequest(node, kSoundReqPlay, 0);
        Turn();
        Turn(1);
        Out()->ClearRecording();
    }

    static std::vector<int16_t> Frames(const std::vector<int16_t>& rec, size_t first, size_t count) {
        return std::vector<int16_t>(rec.begin() + static_cast<long>(2 * first),
                                    rec.begin() + static_cast<long>(2 * (first + count)));
    }
};

}  // namespace soundtest
