// Start-up and shut-down of the demo game, in this process and headless: the time from entering the
// program's main to the first presented frame, from the quit request to main's return, and the
// processor time of the whole one-frame run, each the median of repeated runs. The counters give
// each figure in milliseconds and as a share of its goal (50 ms, 20 ms, 40 ms; below 1 meets it).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "app/startup_steps.h"
#include "core/windows/screen_window.h"
#include "platform/backend.h"
#include "render/window_rendering.h"

namespace {

constexpr double kFirstFrameGoalMs = 50;
constexpr double kShutdownGoalMs = 20;
constexpr double kProcessorGoalMs = 40;

double Ms(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

struct RunTimes {
    double firstFrameMs = -1, shutdownMs = -1, processorMs = -1;
};

// Stamps of the current run, written by the frame-step overrides.
double g_FirstPresentAt = -1;
double g_QuitAt = -1;

int PresentAndStamp(int index) {
    const int rc = PresentWindowCpu(g_ScreenWindows[index]);
    if (index == 0 && g_FirstPresentAt < 0) g_FirstPresentAt = Ms(CLOCK_MONOTONIC);
    return rc;
}

// The task pass after the first presented frame asks to quit.
int TaskPassThenQuit() {
    if (g_FirstPresentAt >= 0) {
        if (g_QuitAt < 0) g_QuitAt = Ms(CLOCK_MONOTONIC);
        return 1;
    }
    return RunTaskTreeStep();
}

RunTimes OneRun(const std::string& lockDir) {
    g_FirstPresentAt = g_QuitAt = -1;
    FrameStepOverrides overrides;
    overrides.presentWindow = PresentAndStamp;
    overrides.taskPass = TaskPassThenQuit;
    SetFrameStepOverrides(overrides);
    MainOptions o;
    o.programName = "qokari";
    o.args = {std::string(QOKARI_BINARY_DIR) + "/demo-game"};
    o.lockDir = lockDir;
    const double cpu0 = Ms(CLOCK_PROCESS_CPUTIME_ID);
    const double t0 = Ms(CLOCK_MONOTONIC);
    const int rc = QokariMain(o);
    const double t1 = Ms(CLOCK_MONOTONIC);
    const double cpu1 = Ms(CLOCK_PROCESS_CPUTIME_ID);
    SetFrameStepOverrides({});
    RunTimes r;
    if (rc != 0 || g_FirstPresentAt < 0 || g_QuitAt < 0) return r;
    r.firstFrameMs = g_FirstPresentAt - t0;
    r.shutdownMs = t1 - g_QuitAt;
    r.processorMs = cpu1 - cpu0;
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_DemoStartAndShutdown(benchmark::State& state) {
    ForceHeadless(true);
    // Headless, a run ends only at a frame limit; the task pass ends it right after the first frame.
    setenv("QOKARI_MAX_FRAMES", "1000", 1);
    char lockTemplate[] = "/tmp/qokari-startup-bench-XXXXXX";
    const char* made = mkdtemp(lockTemplate);
    const std::string lockDir = made ? made : "/tmp";
    std::vector<double> first, shutdown, processor;
    for (auto _ : state) {
        const RunTimes r = OneRun(lockDir);
        if (r.firstFrameMs < 0) {
            state.SkipWithError("the demo did not start, present and quit");
            break;
        }
        first.push_back(r.firstFrameMs);
        shutdown.push_back(r.shutdownMs);
        processor.push_back(r.processorMs);
    }
    ForceHeadless(false);
    if (made) std::filesystem::remove_all(lockDir);
    state.counters["first_frame_ms"] = Median(first);
    state.counters["shutdown_ms"] = Median(shutdown);
    state.counters["processor_ms"] = Median(processor);
    state.counters["first_frame/goal"] = Median(first) / kFirstFrameGoalMs;
    state.counters["shutdown/goal"] = Median(shutdown) / kShutdownGoalMs;
    state.counters["processor/goal"] = Median(processor) / kProcessorGoalMs;
}
BENCHMARK(BM_DemoStartAndShutdown)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
