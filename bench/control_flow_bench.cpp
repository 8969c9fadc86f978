// Control flow through the whole interpreter: a counted loop of 1,000,000 iterations and call/return
// pairs, each run as an assembled script by the scheduler. Each is measured next to a native peer
// in the same run: the same loop in C++, and calls through a function pointer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench/core_bench_ratio.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/system/engine_state.h"
#include "script/script_data.h"
#include "script/script_variable.h"
#include "script/task_scheduler.h"
#include "tools/lib/qkasm.h"

namespace {
// Increments per pass of the script loop and per timed iteration of the native loop; the
// iterations_per_s counters treat it as the work of one iteration, so a pass of 20 ms reads as
// 1,000,000 / 0.02 = 50,000,000 per second.
constexpr int64_t kLoopIterations = 1000000;
// Call/return pairs per pass for both script call benchmarks and the native call peer; it is the
// same constant in all three so the printed ratios compare equal numbers of calls.
constexpr int64_t kCallsPerPass = 100000;

// A game assembled into a temporary folder and started: every RunTaskPasses runs SYSTEM once more.
class BenchGame {
public:
    // g_ProgramFolder is set and the assembled game written there before LoadScriptData runs; any
    // assembly, write or start failure aborts the whole benchmark program rather than timing a
    // game that is not running.
    explicit BenchGame(std::string_view source) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qkbenchXXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX of the buffer in place, which is why the writable
        // data() of pattern is passed.
        folder_ = mkdtemp(pattern.data());
        g_ProgramFolder = folder_.string();
        qkasm::AssembledGame game;
        std::string error;
        if (!qkasm::AssembleText(source, game, &error) || !qkasm::WriteGameFolder(game, folder_, &error)) {
            std::fprintf(stderr, "assembler: %s\n", error.c_str());
            std::abort();
        }
        // Clearing the flag here means Failed() reports only what this game set, not an earlier
        // benchmark's state.
        g_QuitFlag.store(0);
        ResetFileSources();
        CreateObjectTrees();
        InitInterpreter();
        AttachTaskTreePayloads();
        // A nonzero result from either call means the game did not start.
        if (LoadScriptData() != 0 || StartSystemTask() != 0) {
            std::fprintf(stderr, "the game did not start\n");
            std::abort();
        }
        // This pass runs before timing begins, so the first timed pass does not pay these one-time
        // costs.
        RunTaskPasses();  // warm-up: string slots, argument buffers, frames
    }
    // The error_code overload of remove_all reports failure through ec instead of throwing out of
    // a destructor.
    ~BenchGame() {
        FreeScriptData();
        DestroyObjectTrees();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    // Checked only after the timed loop, so a failing script still runs all its passes before the
    // benchmark is marked as an error.
    static bool Failed() { return g_QuitFlag.load() != 0; }

private:
    std::filesystem::path folder_;
};

// After the loop, wait frames=1 ends the pass and goto SYSTEM_START sends the next pass back to
// the loop, so every timed pass runs the full kLoopIterations increments.
void BM_ScriptLoop(benchmark::State& state) {
    BenchGame game(".var int x\n"
                   ".script bench.txt\n"
                   "*SYSTEM_START\n"
                   "  loop " + std::to_string(kLoopIterations) + "\n"
                   "    x += 1\n"
                   "  next\n"
                   "  wait frames=1\n"
                   "  goto SYSTEM_START\n");
    // One benchmark iteration is one call to RunTaskPasses, that is one pass of the script.
    for (auto _ : state) RunTaskPasses();
    if (BenchGame::Failed()) state.SkipWithError("the script reported an error");
    // kIsIterationInvariantRate multiplies the value by the iteration count and divides by elapsed
    // time: 100 passes in 2 s give 1,000,000 x 100 / 2 = 50,000,000 per second.
    state.counters["iterations_per_s"] = benchmark::Counter(static_cast<double>(kLoopIterations),
                                                            benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond);

// Peer: the same counting loop as native code.
void BM_NativeLoopPeer(benchmark::State& state) {
    for (auto _ : state) {
        int64_t x = 0;
        for (int64_t i = 0; i < kLoopIterations; ++i) {
            x += 1;
            // Called inside the loop so each increment must really happen; without it the loop
            // could be folded to a single assignment.
            benchmark::DoNotOptimize(x);
        }
    }
    state.counters["iterations_per_s"] = benchmark::Counter(static_cast<double>(kLoopIterations),
                                                            benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NativeLoopPeer)->Unit(benchmark::kMillisecond);

// Both call benchmarks share this script; the loop body is the given call line and *sub holds only
// the given return line, so only the passed and returned values differ between them.
void RunCalls(benchmark::State& state, std::string_view call, std::string_view ret) {
    BenchGame game(".script bench.txt\n"
                   "*SYSTEM_START\n"
                   "  loop " + std::to_string(kCallsPerPass) + "\n"
                   "    " + std::string(call) + "\n"
                   "  next\n"
                   "  wait frames=1\n"
                   "  goto SYSTEM_START\n"
                   "*sub\n"
                   "  " + std::string(ret) + "\n");
    for (auto _ : state) RunTaskPasses();
    if (BenchGame::Failed()) state.SkipWithError("the script reported an error");
    state.counters["pairs_per_s"] = benchmark::Counter(static_cast<double>(kCallsPerPass),
                                                       benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CallReturn(benchmark::State& state) { RunCalls(state, "call sub", "return"); }
BENCHMARK(BM_CallReturn)->Unit(benchmark::kMillisecond);

void BM_CallReturnWithValues(benchmark::State& state) {
    // Passes an integer, a real and a text; sub returns three values built from its arguments.
    RunCalls(state, "call sub 1, 2.5, \"text\"", "return arg_int[1] + 1, arg_real[1], arg_str[1]");
}
BENCHMARK(BM_CallReturnWithValues)->Unit(benchmark::kMillisecond);

// Peer: the same number of calls and returns through a function pointer.
__attribute__((noinline)) int64_t Callee(int64_t v) {
    // Together with noinline this keeps a real call and a body the compiler must execute.
    benchmark::DoNotOptimize(v);
    return v + 1;
}
void BM_NativeCallPeer(benchmark::State& state) {
    // Through the volatile pointer every call reloads the target, so Callee cannot be inlined or
    // resolved at compile time.
    int64_t (*volatile fn)(int64_t) = Callee;
    for (auto _ : state) {
        int64_t v = 0;
        // Each result feeds the next call, so v ends at kCallsPerPass after each timed iteration.
        for (int64_t i = 0; i < kCallsPerPass; ++i) v = fn(v);
        benchmark::DoNotOptimize(v);
    }
    state.counters["pairs_per_s"] = benchmark::Counter(static_cast<double>(kCallsPerPass),
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NativeCallPeer)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // RatioReporter records each benchmark's time while RunSpecifiedBenchmarks runs, so PrintRatio
    // can only follow it; a ratio whose benchmarks were filtered out prints nothing.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("script loop / native loop", "BM_ScriptLoop", "BM_NativeLoopPeer");
    reporter.PrintRatio("call/return / native call", "BM_CallReturn", "BM_NativeCallPeer");
    // Both call benchmarks are divided by the same native peer.
    reporter.PrintRatio("call/return with values / native call", "BM_CallReturnWithValues", "BM_NativeCallPeer");
    benchmark::Shutdown();
    return 0;
}
