/*
 * Runs a banded row job either on the worker pool or inline. It registers the render job bodies
 * once before the first post and counts each job the pool accepted.
 */
#include "render/render_jobs.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<uint64_t> g_PooledJobs{0};
}  // namespace

uint64_t PooledRenderJobCount() { return g_PooledJobs.load(std::memory_order_relaxed); }

// Defined beside their posting code.
void RegisterCompositorJobs();
void RegisterScalerJobs();

void RegisterRenderWorkerJobs() {
    RegisterCompositorJobs();
    RegisterScalerJobs();
}

void RunBandedJob(int32_t code, WorkerJobFn body, int32_t first, int32_t end, BandSlots slots, WorkerJob params,
                  int64_t pixels) {
    if (end <= first) return;
    static std::once_flag registered;
    std::call_once(registered, RegisterRenderWorkerJobs);
    // The pool is used only for work of at least kInlineJobPixels, with more than one worker and a
    // post that returns 0; any other case falls through and runs inline.
    if (pixels >= kInlineJobPixels && GetWorkerCount() > 1 && PostWorkerJob(code, first, end, slots, params) == 0) {
        g_PooledJobs.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Inline, the record is filled here as worker 0 with the whole band [first, end).
    params.word[0] = 0;
    params.word[1] = code;
    params.word[slots.first] = first;
    params.word[slots.end] = end;
    body(params);
}
