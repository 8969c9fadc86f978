// The worker pool: one worker per processor (at most four) runs picture work cut into row bands.
// A poster fills every worker's job record, hands it over (start, then taken), and returns when every
// worker is done. Posts are serialised by the pool, so any thread may post.
#pragma once
#include <array>
#include <cstdint>
#include <type_traits>

#include "core/system/settings.h"  // kMaxWorkers, g_SystemInfo.workerCount

constexpr int kWorkerJobWords = 25;
constexpr int32_t kMaxWorkerJobCode = 1023;

// One worker's job record: word [0] is the worker's index, [1] the job code, [2] to [24] the job's
// parameters at the positions the posting code defines. Words are pointer-wide since parameters
// include pixel and record pointers.
struct WorkerJob {
    std::array<intptr_t, kWorkerJobWords> word{};

    int32_t workerIndex() const { return static_cast<int32_t>(word[0]); }
    int32_t code() const { return static_cast<int32_t>(word[1]); }
    int32_t Int(int pos) const { return static_cast<int32_t>(word[pos]); }
    template <class T>
    T* Ptr(int pos) const { return reinterpret_cast<T*>(word[pos]); }

    void SetInt(int pos, int32_t v) { word[pos] = v; }
    void SetPtr(int pos, const void* p) { word[pos] = reinterpret_cast<intptr_t>(p); }
};

// A job's body: runs on a worker with that worker's record.
using WorkerJobFn = void (*)(const WorkerJob& job);
// Registers the body of a job code (0..kMaxWorkerJobCode); a null fn removes it. A code without a
// body completes without work. Returns false for a code out of range.
bool RegisterWorkerJob(int32_t code, WorkerJobFn fn);

// Band i of n over rows [first, end): [first + i*rows/n, first + (i+1)*rows/n).
struct RowBand {
    int32_t first;
    int32_t end;
};
RowBand WorkerRowBand(int32_t first, int32_t end, int worker, int workerCount);

// Where a banded job keeps its band's first and end row in the record.
struct BandSlots {
    int first;
    int end;
};
constexpr BandSlots kPresentScaleBandSlots{2, 3};  // jobs 11, 21, 29 and 41
constexpr BandSlots kBlendBandSlots{7, 9};         // jobs 101 to 104

// Starts g_SystemInfo.workerCount workers (see below).
int StartWorkerThreads();
// Starts count workers (clamped to 1..4). Returns 0; -1 when the pool already runs, and -1 after a
// message box when a worker's events or thread could not be made (nothing is left running).
int StartWorkerThreads(int count);
// Wakes every worker, lets it end and joins it; a post in progress finishes first. Shut-down calls it
// after setting the quit flag: the workers answer posts until then, whatever the quit flag says.
// Afterwards posts fail with -1 until the pool is started again. Safe when the pool does not run.
void StopWorkerThreads();
bool WorkerThreadsRunning();
// N, the number of running workers; 1 when no pool runs.
int GetWorkerCount();

// Posts a banded job to every worker: the record is params with the worker's index, the code and its
// band of rows [first, end) written at slots. Returns 0 after every band is done, -1 when the pool
// does not run or the caller is itself a worker (the post could never complete).
int PostWorkerJob(int32_t code, int32_t first, int32_t end, BandSlots slots, const WorkerJob& params);

// Posts a job to workers 0..workers-1 (clamped to the pool's size); fill(record) writes each record's
// parameters and finds the worker's index and the code already set. Same results as PostWorkerJob.
using WorkerJobFill = void (*)(void* context, WorkerJob& job);
int PostWorkerJobRecords(int workers, int32_t code, WorkerJobFill fill, void* context);
template <class Fill>
int PostWorkerJobEach(int workers, int32_t code, Fill&& fill) {
    using F = std::remove_reference_t<Fill>;
    return PostWorkerJobRecords(
        workers, code, [](void* c, WorkerJob& job) { (*static_cast<F*>(c))(job); },
        const_cast<void*>(static_cast<const void*>(&fill)));
}
