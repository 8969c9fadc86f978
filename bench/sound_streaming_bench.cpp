// Sound streaming costs, each against a peer measured in the same run:
// - an Ogg Vorbis half refill (0.5 s of 44.1 kHz stereo: reopen, seek, decode, copy into the buffer)
//   against decoding the same bytes from a stream that stays open;
// - a refill turn of 16 WAV channels against memcpy of the same 16 halves;
// - the time the script thread waits to post a request while the sound thread streams 16 channels,
//   against the same post while the thread has nothing to stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/core_bench_ratio.h"
#include "core/base/object_tree.h"
#include "core/system/engine_state.h"
#include "core/threads/engine_locks.h"
#include "media/sound_channel.h"
#include "media/sound_ring.h"
#include "media/sound_system.h"
#include "platform/clock/clock.h"
#include "platform/sound/ogg_vorbis_stream.h"
#include "tools/lib/ogg_vorbis_writer.h"

namespace {

// Sample rate of both test files. Half a second of stereo 16-bit at this rate is 44100 × 4 / 2 =
// 88200 bytes, the half size used below.
constexpr long kOggRate = 44100;
constexpr int kChannels = 16;

// In-memory files by name: SoundStage fills them and ServeFile hands them out.
std::map<std::string, std::vector<uint8_t>> g_Files;

// Returns −1 for an unknown name. Otherwise it copies the bytes into a fresh array and returns 0,
// so each load pays for one copy of the file.
int ServeFile(std::string_view name, std::unique_ptr<uint8_t[]>& data, size_t& size) {
    auto it = g_Files.find(std::string(name));
    if (it == g_Files.end()) return -1;
    data.reset(new uint8_t[it->second.size()]);
    std::memcpy(data.get(), it->second.data(), it->second.size());
    size = it->second.size();
    return 0;
}

// Interleaved stereo with 2 × frames samples. The left side sweeps around 220 Hz at amplitude
// 9000, and the right is a 331 Hz sine at 7000, both inside the int16 range.
std::vector<int16_t> Tone(uint32_t frames, long rate) {
    std::vector<int16_t> s(2 * frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        s[2 * i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * (220 + 50 * std::sin(t)) * t));
        s[2 * i + 1] = static_cast<int16_t>(7000 * std::sin(2 * M_PI * 331 * t));
    }
    return s;
}

const std::vector<uint8_t>& OggImage() {
    // Encoded once, on the first call, from 10 s of the tone, and shared by every benchmark in the
    // process.
    static const std::vector<uint8_t> image = EncodeOggVorbis(Tone(10 * kOggRate, kOggRate), 2, kOggRate, 0.4f);
    return image;
}

// Writes a 44-byte RIFF header for 2-channel 16-bit PCM (format 1, byte rate rate × 4, block align
// 4) followed by the samples. For 4 s at 44100 Hz the data is 4 × 44100 × 2 × 2 = 705600 bytes.
std::vector<uint8_t> Wav16(const std::vector<int16_t>& s, long rate) {
    std::vector<uint8_t> v;
    auto tag = [&](const char* t) { v.insert(v.end(), t, t + 4); };
    auto le = [&](uint32_t x, int n) {
        for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    const uint32_t bytes = static_cast<uint32_t>(s.size() * 2);
    tag("RIFF");
    le(36 + bytes, 4);
    tag("WAVE");
    tag("fmt ");
    le(16, 4);
    le(1, 2);
    le(2, 2);
    le(static_cast<uint32_t>(rate), 4);
    le(static_cast<uint32_t>(rate * 4), 4);
    le(4, 2);
    le(16, 2);
    tag("data");
    le(bytes, 4);
    const size_t at = v.size();
    v.resize(at + bytes);
    std::memcpy(v.data() + at, s.data(), bytes);
    return v;
}

// The engine state a channel needs: locks, trees, the sound system with the null device.
struct SoundStage {
    // Locks and trees come first, and the files and loader are in place before StartSoundSystem.
    // pacedByClock gives the null device a millisecond clock.
    explicit SoundStage(SoundTurnMode turns, bool pacedByClock = false) {
        InitLocks();
        g_QuitFlag.store(0);
        CreateObjectTrees();
        g_Files["a.ogg"] = OggImage();
        g_Files["a.wav"] = Wav16(Tone(4 * kOggRate, kOggRate), kOggRate);
        SetSoundFileLoader(ServeFile);
        SoundSystemOptions o;
        SoundDeviceConfig device;
        device.backend = SoundBackendKind::Null;
        device.null.record = false;
        if (pacedByClock) device.null.clockMs = [] { return TimeMs(); };
        o.device = device;
        o.soundMode = 1;
        o.turns = turns;
        StartSoundSystem(o);
        // In manual mode nothing else runs turns, so the stage runs the first one itself.
        if (turns == SoundTurnMode::Manual) RunSoundTurn();
    }
    // Stops the sound system before the trees it uses are destroyed, then removes the loader.
    ~SoundStage() {
        StopSoundSystem();
        DestroyObjectTrees();
        SetSoundFileLoader(nullptr);
    }
    // Creates the channel node under the global lock, then posts its load and play after the lock
    // is released. The benchmarks run a turn afterwards before reading the channel.
    ObjectNode* Channel(const std::string& name, uint8_t kind, const std::string& file) {
        ObjectNode* node;
        {
            EngineLockGuard lock(kGlobalLock);
            // Every channel sits under the group S0, which PostLatency looks up to post to.
            node = CreateChildNode(g_SoundTree.root, "S0/" + name, false, 1);
            SoundChannelCtor(node)->sourceKind = kind;
        }
        PostSoundLoad(node, file);
        PostSoundRequest(node, kSoundReqPlay, 0);
        return node;
    }
};

void BM_OggHalfRefill(benchmark::State& state) {
    SoundStage stage(SoundTurnMode::Manual);
    ObjectNode* node = stage.Channel("ogg", kSoundSourceOgg, "a.ogg");
    RunSoundTurn();
    SoundChannel& ch = *ChannelOf(node);
    for (auto _ : state) {
        EngineLockGuard lock(kGlobalLock);
        // Alternates the write offset between 0 and half the buffer, so each FillNextHalf fills
        // the other half. With a 176400-byte buffer that is 0, 88200, 0, and so on.
        ch.writeOffset = ch.writeOffset == 0 ? static_cast<int32_t>(ch.bufferSize / 2) : 0;
        benchmark::DoNotOptimize(FillNextHalf(ch));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (ch.bufferSize / 2));
}

// The peer: the same bytes from a decoder that stays open (no reopen, no seek).
void BM_OggOpenStreamDecode(benchmark::State& state) {
    const std::vector<uint8_t>& image = OggImage();
    OggVorbisStream stream;
    stream.Open(image);
    // 88200 bytes, the same half as the refill.
    const int half = static_cast<int>(kOggRate * 4 / 2);
    // Every read asks for 4096 bytes, since half − n + 4096 is never below 4096. The extra 4096
    // bytes absorb a last read that runs past half: from n = 88000 a read ends by 92096.
    std::vector<uint8_t> out(static_cast<size_t>(half) + 4096);
    for (auto _ : state) {
        int n = 0;
        while (n < half) {
            const long got = stream.Read(out.data() + n, std::min(4096, half - n + 4096));
            // At the end of the stream it rewinds to the start; the 10 s image holds 20 halves
            // before it wraps.
            if (got <= 0) {
                stream.PcmSeek(0);
                continue;
            }
            n += static_cast<int>(got);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * half);
}

void BM_RefillTurn16Channels(benchmark::State& state) {
    SoundStage stage(SoundTurnMode::Manual);
    for (int i = 0; i < kChannels; ++i) stage.Channel("c" + std::to_string(i), kSoundSourceWav, "a.wav");
    RunSoundTurn();
    NullSoundOutput* out = GetSoundDevice()->nullOutput();
    for (auto _ : state) {
        state.PauseTiming();
        out->Advance(kSoundOutputRate / 2);  // every write cursor crosses into the other half
        state.ResumeTiming();
        RunSoundTurn();
    }
    // 16 channels × 88200 bytes = 1411200 bytes per turn, the same count the memcpy peer moves.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChannels * (kOggRate * 4 / 2));
}

void BM_Memcpy16Halves(benchmark::State& state) {
    const size_t half = kOggRate * 4 / 2;
    std::vector<uint8_t> src(half * kChannels, 1), dst(half * kChannels);
    for (auto _ : state) {
        for (int i = 0; i < kChannels; ++i) std::memcpy(dst.data() + i * half, src.data() + i * half, half);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChannels * half);
}

// The script thread's post while the sound thread runs its turns (streaming 16 channels or none).
void PostLatency(benchmark::State& state, int channels) {
    // Even channels stream WAV and odd channels stream Ogg, all on a sound thread whose device
    // follows the clock.
    SoundStage stage(SoundTurnMode::Thread, true);
    std::vector<ObjectNode*> nodes;
    for (int i = 0; i < channels; ++i)
        nodes.push_back(stage.Channel("c" + std::to_string(i), i % 2 ? kSoundSourceOgg : kSoundSourceWav,
                                      i % 2 ? "a.ogg" : "a.wav"));
    // Gives the sound thread time to run turns on the posted loads and plays before any post is
    // measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ObjectNode* s0 = FindNode(g_SoundTree.root, "S0", kFindGroup);
    std::vector<double> waits;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PostSoundRequest(s0, kSoundReqNop, 0));
        const auto t1 = std::chrono::steady_clock::now();
        waits.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        // Only the post is reported, so the 500 µs pause between posts stays out of the manual
        // time.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // Posts come from a script at frame pace, not back to back.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::sort(waits.begin(), waits.end());
    if (!waits.empty()) {
        state.counters["p50_us"] = waits[waits.size() / 2];
        // With the 2000 fixed iterations, p50 is entry 1000 and p99 is entry 1980 of the sorted
        // waits.
        state.counters["p99_us"] = waits[waits.size() * 99 / 100];
        state.counters["max_us"] = waits.back();
    }
}

void BM_PostWhileStreaming16(benchmark::State& state) { PostLatency(state, kChannels); }
void BM_PostWhileIdle(benchmark::State& state) { PostLatency(state, 0); }

}  // namespace

BENCHMARK(BM_OggHalfRefill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OggOpenStreamDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefillTurn16Channels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy16Halves)->Unit(benchmark::kMicrosecond);
// Fixed iterations and manual time add "/iterations:2000/manual_time" to the names main looks up.
BENCHMARK(BM_PostWhileStreaming16)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseManualTime();
BENCHMARK(BM_PostWhileIdle)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios find runs by their full reported names, so these strings must match the
    // registrations exactly.
    reporter.PrintRatio("ogg half refill / open-stream decode", "BM_OggHalfRefill", "BM_OggOpenStreamDecode");
    reporter.PrintRatio("16-channel refill turn / memcpy of 16 halves", "BM_RefillTurn16Channels",
                        "BM_Memcpy16Halves");
    reporter.PrintRatio("post while streaming 16 / post while idle",
                        "BM_PostWhileStreaming16/iterations:2000/manual_time",
                        "BM_PostWhileIdle/iterations:2000/manual_time");
    benchmark::Shutdown();
    return 0;
}
