// The worker pool: the cost of one empty post (hand-over and wait) and the speed-up of a 1080p row
// job (one 1920 x 4-byte memset per row) with 1, 2 and 4 workers, against the same rows done on the
// calling thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/core_bench_ratio.h"
#include "core/threads/worker_pool.h"

namespace {

constexpr int32_t kEmptyJob = 990;
constexpr int32_t kFillRowsJob = 991;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kStride = kWidth * 4;

// [2] first row, [3] end row, [14] destination pixels, [15] fill byte.
void FillRows(const WorkerJob& job) {
    auto* dst = job.Ptr<uint8_t>(14);
    for (int32_t y = job.Int(2); y < job.Int(3); ++y) std::memset(dst + y * kStride, job.Int(15), kStride);
}

struct Pool {
    explicit Pool(int n) {
        RegisterWorkerJob(kFillRowsJob, FillRows);
        StartWorkerThreads(n);
    }
    ~Pool() { StopWorkerThreads(); }
};

void BM_EmptyPost(benchmark::State& state) {
    Pool pool(static_cast<int>(state.range(0)));
    WorkerJob params;
    for (auto _ : state) PostWorkerJob(kEmptyJob, 0, kHeight, kPresentScaleBandSlots, params);
}
BENCHMARK(BM_EmptyPost)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

void BM_FillRows1080p(benchmark::State& state) {
    Pool pool(static_cast<int>(state.range(0)));
    std::vector<uint8_t> picture(kStride * kHeight);
    WorkerJob params;
    params.SetPtr(14, picture.data());
    int v = 0;
    for (auto _ : state) {
        params.SetInt(15, v++ & 0xff);
        PostWorkerJob(kFillRowsJob, 0, kHeight, kPresentScaleBandSlots, params);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kStride) * kHeight);
}
BENCHMARK(BM_FillRows1080p)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

// The peer: the same rows on the calling thread.
void BM_FillRows1080pInline(benchmark::State& state) {
    std::vector<uint8_t> picture(kStride * kHeight);
    WorkerJob job;
    job.SetPtr(14, picture.data());
    job.SetInt(2, 0);
    job.SetInt(3, kHeight);
    int v = 0;
    for (auto _ : state) {
        job.SetInt(15, v++ & 0xff);
        FillRows(job);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kStride) * kHeight);
}
BENCHMARK(BM_FillRows1080pInline)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("1080p rows speed-up, N=4 over N=1 (t1/t4)", "BM_FillRows1080p/1/real_time", "BM_FillRows1080p/4/real_time");
    reporter.PrintRatio("1080p rows speed-up, N=2 over N=1 (t1/t2)", "BM_FillRows1080p/1/real_time", "BM_FillRows1080p/2/real_time");
    reporter.PrintRatio("1080p rows, N=1 post time / inline time", "BM_FillRows1080p/1/real_time",
                        "BM_FillRows1080pInline/real_time");
    reporter.PrintRatio("empty post time, N=4 / N=1", "BM_EmptyPost/4/real_time", "BM_EmptyPost/1/real_time");
    benchmark::Shutdown();
    return 0;
}
