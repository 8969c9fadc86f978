// Idle frame pacing over 600 frames at 60 fps: how far each frame's length strays from 1000/60 ms,
// and how much processor time the idle loop takes (it must sleep, not spin). The peer is a loop that
// sleeps until exact 1000/60 ms deadlines of the steady clock, measured in the same run; the
// counters give each side and our value over the peer's.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "platform/backend.h"
#include "tools/lib/release_game_writer.h"

namespace {

constexpr int kFrames = 600;
constexpr double kIdealMs = 1000.0 / 60.0;

double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct PacingResult {
    double jitterMs;  // root mean square of (frame length - 1000/60)
    double driftMs;   // total length - 600 x 1000/60
    double cpuPercent;
};

template <class Frame>
PacingResult Measure(Frame frame, clockid_t cpuClock) {
    std::vector<double> lengths;
    lengths.reserve(kFrames);
    const double cpu0 = Seconds(cpuClock);
    const double wall0 = Seconds(CLOCK_MONOTONIC);
    double last = wall0;
    for (int i = 0; i < kFrames; ++i) {
        frame();
        const double now = Seconds(CLOCK_MONOTONIC);
        lengths.push_back((now - last) * 1000.0);
        last = now;
    }
    const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
    const double cpu = Seconds(cpuClock) - cpu0;
    double sq = 0;
    for (double l : lengths) sq += (l - kIdealMs) * (l - kIdealMs);
    return {std::sqrt(sq / kFrames), wall * 1000.0 - kFrames * kIdealMs, 100.0 * cpu / wall};
}

PacingResult PeerSleepUntil() {
    auto next = std::chrono::steady_clock::now();
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(kIdealMs));
    return Measure(
        [&] {
            next += period;
            std::this_thread::sleep_until(next);
        },
        CLOCK_THREAD_CPUTIME_ID);
}

// The jitter that whole-millisecond periods must have: the 16.16 schedule's own 16, 17, 16, ... ms.
double MillisecondGridJitter() {
    const uint64_t fraction = 65536000 / 60;
    double sq = 0;
    for (uint64_t k = 0; k < kFrames; ++k) {
        const double ms = static_cast<double>(((k + 1) * fraction >> 16) - (k * fraction >> 16));
        sq += (ms - kIdealMs) * (ms - kIdealMs);
    }
    return std::sqrt(sq / kFrames);
}

void Report(benchmark::State& state, const PacingResult& ours, const PacingResult& peer) {
    state.counters["jitter_ms"] = ours.jitterMs;
    state.counters["peer_jitter_ms"] = peer.jitterMs;
    state.counters["jitter_vs_peer"] = peer.jitterMs > 0 ? ours.jitterMs / peer.jitterMs : 0;
    state.counters["ms_grid_jitter_ms"] = MillisecondGridJitter();
    state.counters["drift_ms"] = ours.driftMs;
    state.counters["peer_drift_ms"] = peer.driftMs;
    state.counters["cpu_percent"] = ours.cpuPercent;
    state.counters["peer_cpu_percent"] = peer.cpuPercent;
}

// WaitFrame alone: the pacing arithmetic and its millisecond sleeps.
void BM_WaitFrameIdle(benchmark::State& state) {
    for (auto _ : state) {
        PacingResult peer = PeerSleepUntil();
        ResetFramePacing();
        WaitFrame();  // the first frame after start-up sets the schedule
        PacingResult ours = Measure([] { WaitFrame(); }, CLOCK_THREAD_CPUTIME_ID);
        Report(state, ours, peer);
    }
}
BENCHMARK(BM_WaitFrameIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole program, headless, idle for 600 frames: start-up, the message loop with its frames and
// presentation, shut-down. Processor time of the process over its wall time.
void BM_IdleProgramRun(benchmark::State& state) {
    ForceHeadless(true);
    char gameTemplate[] = "/tmp/qokari-bench-XXXXXX";
    char locksTemplate[] = "/tmp/qokari-bench-locks-XXXXXX";
    const std::string game = mkdtemp(gameTemplate);
    const std::string locks = mkdtemp(locksTemplate);
    std::string error;
    if (!WriteReleaseGame(game, "", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    setenv("QOKARI_MAX_FRAMES", std::to_string(kFrames).c_str(), 1);
    for (auto _ : state) {
        PacingResult peer = PeerSleepUntil();
        MainOptions options;
        options.programName = "qokari";
        options.args = {game};
        options.lockDir = locks;
        const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double wall0 = Seconds(CLOCK_MONOTONIC);
        QokariMain(options);
        const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
        const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        PacingResult ours{0, wall * 1000.0 - kFrames * kIdealMs, 100.0 * cpu / wall};
        state.counters["drift_ms"] = ours.driftMs;
        state.counters["cpu_percent"] = ours.cpuPercent;
        state.counters["peer_cpu_percent"] = peer.cpuPercent;
    }
    unsetenv("QOKARI_MAX_FRAMES");
    std::filesystem::remove_all(game);
    std::filesystem::remove_all(locks);
    ForceHeadless(false);
}
BENCHMARK(BM_IdleProgramRun)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
