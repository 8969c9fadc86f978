// Mixer cost of one 10 ms output block (480 frames at 48 kHz) with 32 playing voices, as a ratio
// against memcpy of the same output bytes (480 stereo 16-bit frames) measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/sound/sound_device.h"

namespace {

// Output frames in one hundredth of a second: at an output rate of 48000 this is 480 frames.
constexpr uint32_t kBlockFrames = kSoundOutputRate / 100;
// Bytes of one output block: for 480 stereo 16-bit frames, 480 × 2 × 2 = 1920 bytes.
constexpr size_t kBlockBytes = kBlockFrames * kSoundOutputChannels * sizeof(int16_t);
constexpr int kVoices = 32;

enum Mix { kNative, kTypical, kPitched };

// Members are destroyed in reverse order, so the buffers go before the device that created them.
struct Voices {
    std::unique_ptr<SoundDevice> device;
    std::vector<std::unique_ptr<SoundBuffer>> buffers;
};

// Builds 32 looping voices on a null device. kNative voices are all 48000 Hz stereo 16-bit.
// kPitched voices are stereo 16-bit at 22050 or 44100 Hz. kTypical voices also alternate mono and
// stereo, and every fourth voice is 8-bit.
Voices MakeVoices(Mix mix) {
    Voices v;
    SoundDeviceConfig config;
    config.backend = SoundBackendKind::Null;
    config.null.record = false;
    CreateSoundDevice(config, v.device);
    for (int i = 0; i < kVoices; ++i) {
        SoundPcmFormat f;
        // Typical game sound: a mix of 44.1 and 22.05 kHz, mono and stereo, mostly 16-bit.
        f.channels = static_cast<uint16_t>(mix == kTypical ? 1 + (i % 2) : 2);
        f.bitsPerSample = static_cast<uint16_t>(mix == kTypical && i % 4 == 3 ? 8 : 16);
        f.samplesPerSec = mix == kNative ? 48000 : (i % 3 == 0 ? 22050 : 44100);
        // For example, stereo 16-bit gives 2 × 16 / 8 = 4 bytes per frame, and mono 8-bit gives 1.
        f.blockAlign = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
        f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
        SoundBufferDesc desc;
        desc.flags = 0x180E8;
        desc.format = f;
        desc.bufferBytes = f.avgBytesPerSec;  // one second, as the sound channels use
        std::unique_ptr<SoundBuffer> b;
        v.device->CreateSoundBuffer(desc, b);
        SoundLockSpans spans;
        b->Lock(0, 0, spans, DSBLOCK_ENTIREBUFFER);
        // The pattern is offset by the voice index so the 32 voices do not carry identical bytes.
        for (size_t k = 0; k < spans.first.size(); ++k) spans.first[k] = static_cast<uint8_t>(k * 31 + i);
        b->Unlock(spans);
        b->SetVolume(-100 * (i % 10));
        // Pan runs from −5000 for voice 0 to 4300 for voice 31, in steps of 300.
        b->SetPan(-5000 + 300 * i);
        // The offset is i × 997 mod 20000. Voice 0 keeps its own rate, voice 1 adds 997, and voice
        // 21 adds 20937 mod 20000 = 937.
        if (mix == kPitched) b->SetFrequency(f.samplesPerSec + static_cast<uint32_t>(i * 997 % 20000));
        b->Play(DSBPLAY_LOOPING);
        v.buffers.push_back(std::move(b));
    }
    return v;
}

// Times 200000 copies outside the benchmark loop. DoNotOptimize and ClobberMemory keep the
// compiler from dropping or merging them.
double MemcpyNsPerBlock() {
    std::vector<uint8_t> src(kBlockBytes, 1), dst(kBlockBytes);
    constexpr int kReps = 200000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kReps; ++i) {
        benchmark::DoNotOptimize(src.data());
        std::memcpy(dst.data(), src.data(), kBlockBytes);
        benchmark::ClobberMemory();
    }
    const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return ns / kReps;
}

// Each Advance of the null output mixes one block. The loop is timed with steady_clock, so the
// counters are per block rather than per iteration.
void BM_MixBlock(benchmark::State& state) {
    Voices v = MakeVoices(static_cast<Mix>(state.range(0)));
    NullSoundOutput* out = v.device->nullOutput();
    const double memcpyNs = MemcpyNsPerBlock();
    int64_t blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        out->Advance(kBlockFrames);
        ++blocks;
    }
    const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double mixNs = blocks ? ns / blocks : 0.0;
    state.counters["mix_ns_per_10ms"] = mixNs;
    state.counters["memcpy_ns"] = memcpyNs;
    // For example, a 20000 ns mix against a 50 ns copy reports 400.
    state.counters["x_memcpy"] = memcpyNs > 0 ? mixNs / memcpyNs : 0.0;
    // Share of real time: 10 ms of sound per block.
    state.counters["cpu_share_pct"] = mixNs / 1e7 * 100.0;
}

}  // namespace

// The same function is registered once per mix, and ArgName labels each run.
BENCHMARK(BM_MixBlock)->Arg(kNative)->ArgName("native48k");
BENCHMARK(BM_MixBlock)->Arg(kTypical)->ArgName("typical");
BENCHMARK(BM_MixBlock)->Arg(kPitched)->ArgName("pitched");
