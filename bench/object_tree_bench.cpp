// Object-tree lookups and churn. The leaf lookup through the key index is compared with a walk of
// the child list over the same 4096 children (what a lookup without the index would cost).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/core_bench_ratio.h"
#include "core/base/object_tree.h"

namespace {

// A root with the given number of leaf children named layer0, layer1, ..., priorities cycling
// through 0..15; names keeps them in order for lookups, and the destructor frees the whole tree.
struct FullParent {
    ObjectNode* root = NewObjectNode("", false, 0);
    std::vector<std::string> names;
    FullParent(int children) {
        for (int i = 0; i < children; ++i) {
            names.push_back("layer" + std::to_string(i));
            CreateChildNode(root, names.back(), false, i % 16);
        }
    }
    ~FullParent() { FreeNodeTree(root); }
};

void BM_FindLeafIndexed(benchmark::State& state) {
    FullParent p(kMaxChildNodes);
    size_t i = 0;
    for (auto _ : state) {
        // The two lookup benchmarks build the same parent and differ only in the flag passed to
        // FindNode.
        benchmark::DoNotOptimize(FindNode(p.root, p.names[i], kFindLeaf));
        // With 4096 names, the odd step 977 reaches every name once in each 4096 lookups, in
        // scattered order.
        i = (i + 977) % p.names.size();
    }
}
BENCHMARK(BM_FindLeafIndexed);

void BM_FindLeafListWalk(benchmark::State& state) {
    FullParent p(kMaxChildNodes);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindNode(p.root, p.names[i], kFindAny));
        i = (i + 977) % p.names.size();
    }
}
BENCHMARK(BM_FindLeafListWalk);

void BM_FindLeafTwoLevels(benchmark::State& state) {
    ObjectNode* root = NewObjectNode("", false, 0);
    // The two inner nodes are created first, so every leaf path below hangs under W0/bg.
    CreateChildNode(root, "W0", true, 1);
    CreateChildNode(root, "W0/bg", true, 1);
    std::vector<std::string> paths;
    for (int i = 0; i < kMaxChildNodes; ++i) {
        paths.push_back("W0/bg/layer" + std::to_string(i));
        CreateChildNode(root, paths.back(), false, i % 16);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindNode(root, paths[i], kFindLeaf));
        i = (i + 977) % paths.size();
    }
    FreeNodeTree(root);
}
BENCHMARK(BM_FindLeafTwoLevels);

// Create one child and remove another among range(0) siblings.
void BM_InsertRemoveChurn(benchmark::State& state) {
    // range(0) - 1 siblings plus the one churn node keeps the parent at no more than range(0)
    // children.
    FullParent p(static_cast<int>(state.range(0)) - 1);
    std::string name;
    int serial = 0;
    for (auto _ : state) {
        // Names cycle over 1024 values; serial is already incremented when the priority below is
        // taken from it.
        name = "churn" + std::to_string(serial++ & 1023);
        ObjectNode* n = CreateChildNode(p.root, name, false, serial % 16);
        // Unlinking before freeing returns the parent to its previous child count, so every
        // iteration starts from the same list.
        UnlinkNode(n);
        FreeNodeTree(n);
    }
}
BENCHMARK(BM_InsertRemoveChurn)->Arg(16)->Arg(kMaxChildNodes);

// Re-sorting by priority walks the list; a swap does it twice.
void BM_SetNodePriority(benchmark::State& state) {
    FullParent p(static_cast<int>(state.range(0)));
    // The middle child; the priority then cycles 0, 5, 10, 15, 4, 9, ..., so each call sets a new
    // value.
    ObjectNode* n = GetNthChild(p.root, state.range(0) / 2);
    int64_t prio = 0;
    for (auto _ : state) {
        SetNodePriority(n, prio);
        prio = (prio + 5) % 16;
    }
}
BENCHMARK(BM_SetNodePriority)->Arg(16)->Arg(kMaxChildNodes);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Values above 1 show how much the key index saves over the list walk.
    reporter.PrintRatio("leaf lookup time, list walk / key index", "BM_FindLeafListWalk", "BM_FindLeafIndexed");
    benchmark::Shutdown();
    return 0;
}
