// The interpreter's hot paths: expression tokens, command dispatch through the scheduler and the
// argument fetch. Each is measured next to a peer in the same run: the same arithmetic as native
// code for the evaluator, a plain loop of indirect calls for dispatch. A counting operator new shows
// the allocations per command once everything has warmed up.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/core_bench_ratio.h"
#include "core/base/object_tree.h"
#include "core/system/engine_state.h"
#include "script/argument_fetch.h"
#include "script/command_table.h"
#include "script/expression_evaluator.h"
#include "script/script_data.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"

namespace {
// Counts every call to the throwing and nothrow forms of operator new below; RunCommands reads it
// before and after its timed loop, and relaxed order suffices because only the total is used.
std::atomic<uint64_t> g_Allocations{0};
}  // namespace

// The replacement pairs new with malloc and delete with free; GCC cannot see that and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n) {
    // The count rises before malloc, so a failed request is counted too; a size of zero becomes
    // one byte so malloc(0) returning null is never taken for failure.
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The array form forwards to the single form, so each array allocation is counted once.
void* operator new[](size_t n) { return operator new(n); }
// Returns null on failure instead of throwing, as the nothrow form must.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Every delete form hands the pointer to free; the sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {
// --- Expression tokens ---

class Tokens {
public:
    // Each token is one opcode byte, the payload length as two bytes low byte first, then the
    // payload; I(5) appends 'I', 4, 0 and the four bytes of the int32 in host order. count feeds
    // the per-token counters.
    Tokens& Op(char op, const void* payload = nullptr, uint16_t n = 0) {
        bytes.push_back(static_cast<uint8_t>(op));
        bytes.push_back(static_cast<uint8_t>(n));
        bytes.push_back(static_cast<uint8_t>(n >> 8));
        // With the default null payload n is 0, so the insert adds nothing.
        const auto* p = static_cast<const uint8_t*>(payload);
        bytes.insert(bytes.end(), p, p + n);
        ++count;
        return *this;
    }
    Tokens& B(int8_t v) { return Op('B', &v, 1); }
    Tokens& I(int32_t v) { return Op('I', &v, 4); }
    // H and V share one payload layout, '$' followed by the variable number low byte first; only
    // the opcode byte differs.
    Tokens& H(uint16_t var) {
        const uint8_t p[3] = {'$', static_cast<uint8_t>(var), static_cast<uint8_t>(var >> 8)};
        return Op('H', p, 3);
    }
    Tokens& V(uint16_t var) {
        const uint8_t p[3] = {'$', static_cast<uint8_t>(var), static_cast<uint8_t>(var >> 8)};
        return Op('V', p, 3);
    }
    std::vector<uint8_t> bytes;
    int count = 0;
};

// ((((1 + 2) * 3 - 4) / 5 + ...)) : 64 pushes and 63 operators.
Tokens ArithmeticTokens() {
    // Postfix order: after the first push, each step pushes i % 7 + 2 and then applies ops[i % 8],
    // giving 1, 2, '+', 3, '*', ... and 127 tokens; the pushed values are 2 to 8, so '/' never
    // divides by zero.
    Tokens t;
    t.I(1);
    const char ops[] = {'+', '*', '-', '/', '+', 'A', '+', '^'};
    for (int i = 0; i < 63; ++i) t.B(static_cast<int8_t>(i % 7 + 2)).Op(ops[i % 8]);
    return t;
}

// Steps the same values through the same op positions as ArithmeticTokens: + at 0, 4 and 6, * at
// 1, - at 2, / at 3, &= where 'A' sits at 5 and ^= at 7.
int64_t NativeArithmetic(const int64_t* v) {
    int64_t a = v[0];
    for (int i = 0; i < 63; ++i) {
        const int64_t b = v[i + 1];
        switch (i % 8) {
        case 0: case 4: case 6: a += b; break;
        case 1: a *= b; break;
        case 2: a -= b; break;
        case 3: a /= b; break;
        case 5: a &= b; break;
        case 7: a ^= b; break;
        }
    }
    return a;
}

void BM_ExprTokens(benchmark::State& state) {
    const Tokens t = ArithmeticTokens();
    for (auto _ : state) benchmark::DoNotOptimize(EvalIntExpr(t.bytes));
    // kInvert turns the token rate into seconds per token: 127 tokens evaluated in 1.27 us show as
    // 10 ns.
    state.counters["s_per_token"] = benchmark::Counter(
        t.count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExprTokens);

void BM_ExprNativePeer(benchmark::State& state) {
    int64_t v[64];
    v[0] = 1;
    for (int i = 0; i < 63; ++i) v[i + 1] = i % 7 + 2;
    for (auto _ : state) {
        // Hiding v each iteration stops the compiler from computing the constant result once
        // outside the loop.
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(NativeArithmetic(v));
    }
}
BENCHMARK(BM_ExprNativePeer);

// Variables and elements: a[i][j] + x, repeated.
void BM_ExprVariableTokens(benchmark::State& state) {
    ResetVariableTable(1100);
    // The index pushes below are 0 to 7 and 3, each under the 8 of {8, 8}.
    VarDeclare(1000, kVarInt, 2, {8, 8});
    VarDeclare(1001, kVarInt, 0, {});
    Tokens t;
    t.H(1001);
    // Each repeat adds five tokens, V, two B pushes, ')' and '+', so the expression has 1 + 16 x 5
    // = 81 tokens.
    for (int i = 0; i < 16; ++i) t.V(1000).B(static_cast<int8_t>(i % 8)).B(3).Op(')').Op('+');
    for (auto _ : state) benchmark::DoNotOptimize(EvalIntExpr(t.bytes));
    state.counters["s_per_token"] = benchmark::Counter(
        t.count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ResetVariableTable(-1);
}
BENCHMARK(BM_ExprVariableTokens);

// --- Commands through the scheduler ---

constexpr uint32_t kCommandsPerPass = 4096;
// The command table row, every instruction and FetchOne's argument fetch all use this slot number,
// so they stay tied together.
constexpr int kBenchSlot = 120;

int NoOp() { return 0; }
// Setting programCounter to 0 makes the next pass start again at the first command; as the last
// command it yields with -1.
int LastCommand() {
    g_CurrentTask->programCounter = 0;
    return -1;
}
int FetchOne() { return FetchCommandArgs(kBenchSlot) != 0 ? -1 : 0; }

// A task tree whose system task runs one script of kCommandsPerPass commands, the last yielding.
struct BenchTree {
    // Every command shares the one expression in data; with an argument, command i's record is
    // args[i], and firstArg stores the index before the push, so without arguments every firstArg
    // is 0.
    explicit BenchTree(CommandHandler handler, bool withArgument) {
        g_QuitFlag.store(0);
        CreateObjectTrees();
        InitInterpreter();
        AttachTaskTreePayloads();
        g_CommandTable.rows.resize(kCommandSlotCount);
        g_CommandTable.rows[kBenchSlot] = {"bench", {{"value", kArgInteger, 12}}};
        auto s = std::make_unique<LoadedScript>();
        s->loaded = true;
        s->commandCount = kCommandsPerPass;
        // The same layout Tokens::B writes: opcode 'B', length 1 as two bytes, then the value 100.
        const uint8_t expr[] = {'B', 1, 0, 100};
        s->data.assign(expr, expr + sizeof expr);
        for (uint32_t i = 0; i < kCommandsPerPass; ++i) {
            const bool last = i + 1 == kCommandsPerPass;
            s->instructions.push_back({kBenchSlot, static_cast<uint8_t>(withArgument ? 1 : 0), 0});
            s->firstArg.push_back(static_cast<uint32_t>(s->args.size()));
            if (withArgument) s->args.push_back({0, 0, 1, 0, sizeof expr, 0});
            s->lines.push_back(i + 1);
            s->dispatch[0].push_back(&InstructionGate);
            // Only the last command gets LastCommand, so a pass runs exactly kCommandsPerPass
            // commands through the gate in dispatch[0] and the handler in dispatch[1].
            s->dispatch[1].push_back(last ? &LastCommand : handler);
        }
        g_ScriptList.names = {"bench.txt"};
        g_ScriptList.scripts.clear();
        g_ScriptList.scripts.push_back(std::move(s));
        // The list holds just this script, so index 0 points the SYSTEM task at it.
        SwitchTaskScript(*TaskOf(FindNode(g_TaskTree.root, "SYSTEM", kFindLeaf)), 0);
    }
    ~BenchTree() {
        DestroyObjectTrees();
        g_ScriptList = ScriptList();
        // Resetting both to default-constructed values leaves no rows or scripts for the next
        // BenchTree.
        g_CommandTable = CommandTable();
    }
};

void RunCommands(benchmark::State& state, CommandHandler handler, bool withArgument) {
    BenchTree tree(handler, withArgument);
    RunTaskPasses();  // warm-up: string slots, argument buffers, frames
    // Read after the warm-up pass, so allocations_per_command shows only steady-state passes.
    const uint64_t before = g_Allocations.load();
    for (auto _ : state) RunTaskPasses();
    const uint64_t allocations = g_Allocations.load() - before;
    const double commands = static_cast<double>(state.iterations()) * kCommandsPerPass;
    state.counters["commands_per_s"] =
        benchmark::Counter(kCommandsPerPass, benchmark::Counter::kIsIterationInvariantRate);
    // With zero iterations the counter is 0 instead of a division by zero; 4096 allocations over
    // 1,000 passes of 4096 commands give about 0.001.
    state.counters["allocs_per_command"] = commands > 0 ? static_cast<double>(allocations) / commands : 0;
}

void BM_CommandsNoOp(benchmark::State& state) { RunCommands(state, NoOp, false); }
BENCHMARK(BM_CommandsNoOp);

void BM_CommandsWithFetch(benchmark::State& state) { RunCommands(state, FetchOne, true); }
BENCHMARK(BM_CommandsWithFetch);

// Peer: the same number of indirect calls from a plain array, without the scheduler.
void BM_IndirectCallPeer(benchmark::State& state) {
    // Each of the 4096 entries is a real indirect call because DoNotOptimize hides the target; r
    // keeps the results live.
    std::vector<CommandHandler> handlers(kCommandsPerPass, &NoOp);
    for (auto _ : state) {
        int r = 0;
        for (CommandHandler h : handlers) {
            benchmark::DoNotOptimize(h);
            r |= h();
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_IndirectCallPeer);
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("evaluator / native arithmetic", "BM_ExprTokens", "BM_ExprNativePeer");
    reporter.PrintRatio("scheduled no-op commands / plain indirect calls", "BM_CommandsNoOp", "BM_IndirectCallPeer");
    // Dividing by the no-op benchmark leaves the added cost of one argument fetch per command.
    reporter.PrintRatio("commands with one fetched argument / no-op", "BM_CommandsWithFetch", "BM_CommandsNoOp");
    benchmark::Shutdown();
    return 0;
}
