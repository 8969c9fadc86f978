// Script commands of the script machine measured through the interpreter on an assembled game:
// random draws through the math command next to the bare generators, and a 10,000-line text file
// read into a string array next to a plain read of the same file into a vector of lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/system/engine_state.h"
#include "script/command_slots.h"
#include "script/math/mersenne_twister.h"
#include "script/script_data.h"
#include "script/script_variable.h"
#include "script/task_scheduler.h"
#include "tools/lib/qkasm.h"

namespace {
constexpr int kCommandsPerPass = 1024;
constexpr int kTextLines = 10000;

// A game folder of its own, the engine's script state built on it, torn down afterwards.
class BenchGame {
public:
    explicit BenchGame(const std::string& source) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qkbenchXXXXXX").string();
        root_ = mkdtemp(pattern.data());
        g_ProgramFolder = root_.string();
        qkasm::AssembledGame game;
        std::string error;
        if (!qkasm::AssembleText(source, game, &error) || !qkasm::WriteGameFolder(game, root_, &error)) {
            std::fprintf(stderr, "assembler: %s\n", error.c_str());
            std::abort();
        }
        g_QuitFlag.store(0);
        CreateObjectTrees();
        InitInterpreter();
        AttachTaskTreePayloads();
        if (LoadScriptData() != 0 || StartSystemTask() != 0) std::abort();
    }
    ~BenchGame() {
        DestroyObjectTrees();
        FreeScriptData();
        ResetFileSources();
        ClearRegisteredCommandHandlers();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        g_ProgramFolder.clear();
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

std::string RepeatedCommand(const std::string& statement) {
    std::string source = ".var int r = 0\n.script main.txt\n*SYSTEM_START\n";
    for (int i = 0; i < kCommandsPerPass; ++i) source += "  " + statement + "\n";
    return source + "  wait frames=1\n  goto SYSTEM_START\n";
}

// Every pass runs the 1024 commands once: a wait of one frame runs again in the next pass.
void RunPasses(benchmark::State& state, const std::string& statement) {
    BenchGame game(RepeatedCommand(statement));
    RunTaskPasses();
    for (auto _ : state) RunTaskPasses();
    if (g_QuitFlag.load()) state.SkipWithError("a command reported an error");
    state.counters["draws_per_s"] = benchmark::Counter(kCommandsPerPass, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RandomThroughMathCommand(benchmark::State& state) { RunPasses(state, "math result=r, rand=1, x=1, y=100"); }
BENCHMARK(BM_RandomThroughMathCommand);

// The same command with no operation: its argument fetch and nothing else.
void BM_MathCommandFetchOnly(benchmark::State& state) { RunPasses(state, "math result=r, x=1, y=100"); }
BENCHMARK(BM_MathCommandFetchOnly);

// The bounds are opaque to the compiler, as the command's are: the remainder is a real division.
void BM_BareGenerator(benchmark::State& state) {
    SeedMersenneTwister(5489);
    int64_t lo = 1, hi = 100;
    for (auto _ : state)
        for (int i = 0; i < kCommandsPerPass; ++i) {
            benchmark::DoNotOptimize(lo);
            benchmark::DoNotOptimize(hi);
            benchmark::DoNotOptimize(RandomInRange(lo, hi, GenRandInt32()));
        }
    state.counters["draws_per_s"] = benchmark::Counter(kCommandsPerPass, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareGenerator);

// Peer: the standard library's MT19937 with the same range mapping.
void BM_StdMt19937Peer(benchmark::State& state) {
    std::mt19937 generator(5489);
    int64_t lo = 1, hi = 100;
    for (auto _ : state)
        for (int i = 0; i < kCommandsPerPass; ++i) {
            benchmark::DoNotOptimize(lo);
            benchmark::DoNotOptimize(hi);
            benchmark::DoNotOptimize(lo + static_cast<int64_t>(generator() % static_cast<uint64_t>(hi - lo + 1)));
        }
    state.counters["draws_per_s"] = benchmark::Counter(kCommandsPerPass, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StdMt19937Peer);

std::string TextFileBytes() {
    std::string text;
    for (int i = 0; i < kTextLines; ++i) text += "line " + std::to_string(i) + " of the file, with some words\r\n";
    return text;
}

void BM_TextLinesThroughCommand(benchmark::State& state) {
    BenchGame game(".var str lines[10002] = \"\"\n"
                   ".script main.txt\n"
                   "*SYSTEM_START\n"
                   "  loadlines file=\"lines.txt\", result=lines\n"
                   "  wait frames=1\n"
                   "  goto SYSTEM_START\n");
    std::ofstream(game.root() / "lines.txt", std::ios::binary) << TextFileBytes();
    RunTaskPasses();
    for (auto _ : state) RunTaskPasses();
    if (g_QuitFlag.load()) state.SkipWithError("the command reported an error");
    state.counters["lines_per_s"] = benchmark::Counter(kTextLines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TextLinesThroughCommand)->Unit(benchmark::kMicrosecond);

// Peer: the file read with a stream, split at CR LF into a vector of strings kept across reads.
void BM_TextLinesStreamPeer(benchmark::State& state) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "qkbench_lines.txt";
    std::ofstream(path, std::ios::binary) << TextFileBytes();
    std::vector<std::string> lines(kTextLines + 2);
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        size_t i = 0;
        while (std::getline(in, line) && i < lines.size()) lines[i++].assign(line);
        benchmark::DoNotOptimize(lines.data());
    }
    std::filesystem::remove(path);
    state.counters["lines_per_s"] = benchmark::Counter(kTextLines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TextLinesStreamPeer)->Unit(benchmark::kMicrosecond);

// Keeps every benchmark's time per iteration so that ratios and differences can be printed.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

void PrintRatio(const char* label, double numerator, double denominator) {
    if (numerator > 0 && denominator > 0) std::printf("ratio %-58s %8.3f\n", label, numerator / denominator);
}
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TimesReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    const double command = r.Time("BM_RandomThroughMathCommand"), fetch = r.Time("BM_MathCommandFetchOnly");
    const double bare = r.Time("BM_BareGenerator"), peer = r.Time("BM_StdMt19937Peer");
    PrintRatio("math command random draw / bare generator", command, bare);
    PrintRatio("math command random draw / std::mt19937", command, peer);
    PrintRatio("(math command - its fetch) / bare generator", command - fetch, bare);
    PrintRatio("bare generator / std::mt19937", bare, peer);
    PrintRatio("text lines through command 98 / stream read", r.Time("BM_TextLinesThroughCommand"),
               r.Time("BM_TextLinesStreamPeer"));
    benchmark::Shutdown();
    return 0;
}
