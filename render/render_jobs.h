// Private to render/: running a banded job on the worker pool, or on the calling thread when the
// job is small, no pool runs, or the caller is itself a worker. Rows are independent, so the
// pictures are the same however the rows are cut.
#pragma once
#include <cstdint>

#include "core/threads/worker_pool.h"

// Below this many pixels (a 384 x 256 picture) a job runs on the calling thread: waking the workers
// costs about as much as the work.
constexpr int64_t kInlineJobPixels = 98304;

// Registers the job bodies of the compositor (101..104) and the scalers (11, 21, 29). Safe to call
// again and from several threads.
void RegisterRenderWorkerJobs();

// Runs body over rows [first, end): params with the code, worker 0 and the whole band written at
// slots on this thread, or one band per worker.
// How many jobs went to the workers so far (tests check that a picture was really cut into bands).
uint64_t PooledRenderJobCount();

void RunBandedJob(int32_t code, WorkerJobFn body, int32_t first, int32_t end, BandSlots slots, WorkerJob params,
                  int64_t pixels);
